/*
 * Passes the process's arguments to run and exits with its status.
 */
#include "cli/run.h"

int main(int argc, char** argv) { return podwright::run(argc, argv); }
