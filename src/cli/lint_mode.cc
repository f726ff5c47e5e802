#include <cstdio>

#include "blocks/lint_run.h"
#include "cli/modes.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/source_tree.h"

namespace podwright {

int run_lint(const LintRequest& command) {
  record_base_dir(command.directory);
  std::fprintf(stderr, "podwright lint: scanning %s\n", Shown(base_dir).c_str());
  if (walk_tree(lint_file) != 0) {
    // A tree that was not walked in full has not passed.
    print_error("directory scan failed");
    return 1;
  }
  write_lint_summary(stderr, lint_files, lint_failing, lint_errors);
  return lint_failed(lint_failing, lint_errors) ? 1 : 0;
}

}  // namespace podwright
