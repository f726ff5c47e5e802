#include <cstdio>

#include "blocks/lint_run.h"
#include "cli/modes.h"
#include "tree/source_tree.h"

namespace podwright {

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

}  // namespace podwright
