#include "cli/run.h"

#include <cstdio>

#include "blocks/lint_run.h"
#include "cli/command_line.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

int run_lint(const Command& command) {
  record_base_dir(command.directory);
  std::fprintf(stderr, "podwright lint: scanning %s\n", base_dir);
  if (walk_tree(lint_file) != 0) {
    // A tree that was not walked in full has not passed.
    std::fprintf(stderr, "podwright: ERROR: directory scan failed\n");
    return 1;
  }
  std::fprintf(stderr, "podwright lint: %d file(s), %d failing, %d violation(s)  [%s]\n",
               lint_files, lint_failing, lint_errors, lint_errors > 0 ? "FAIL" : "ALL PASS");
  return lint_errors > 0 ? 1 : 0;
}

int run_build(const Command&) {
  std::fprintf(stderr, "podwright: ERROR: build mode is not available yet\n");
  return 1;
}

int run_manifest(const Command&) {
  std::fprintf(stderr, "podwright: ERROR: manifest mode is not available yet\n");
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  Command command = parse_command_line(argc, argv);
  switch (command.mode) {
    case Mode::kBuild:
      return run_build(command);
    case Mode::kLint:
      return run_lint(command);
    case Mode::kManifestToStdout:
    case Mode::kManifestToFile:
      return run_manifest(command);
    case Mode::kUsage:
      break;
  }
  print_usage(program_name(argc, argv));
  return 1;
}

}  // namespace podwright
