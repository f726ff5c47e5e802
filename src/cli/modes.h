// The three run modes. Each records the base directory, walks the tree once
// with its callback and finishes with its output; each returns the exit
// status.
#pragma once

#include "cli/command_line.h"

namespace podwright {

int run_build(const Command& command);
int run_lint(const Command& command);
int run_manifest(const Command& command);

}  // namespace podwright
