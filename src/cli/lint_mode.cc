#include <cstdio>

#include "blocks/lint_run.h"
#include "cli/modes.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/source_tree.h"
#include "tree/tree_walk.h"

namespace podwright {

int run_lint(const LintRequest& command) {
  // Lint writes no file, so its tree has no output to pass over.
  const SourceTree tree(command.directory);
  std::fprintf(stderr, "podwright lint: scanning %s\n", Shown(tree.base_dir).c_str());
  LintTally tally;
  LintRun lint(tally);
  if (walk(tree, lint) != 0) {
    // A tree that was not walked in full has not passed.
    print_error("directory scan failed");
    return 1;
  }
  write_lint_summary(stderr, tally.lint_files, tally.lint_failing, tally.lint_errors);
  return lint_failed(tally.lint_failing, tally.lint_errors) ? 1 : 0;
}

}  // namespace podwright
