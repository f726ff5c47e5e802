// The lint run: every block file of the tree is read and validated, with one
// result line per file on standard error. The walk is never stopped; lint
// mode (run_lint) prints the summary from the tally.
#pragma once

#include <cstdint>
#include <cstdio>

#include "tree/tree_walk.h"

namespace podwright {

// 64-bit, so that no tree can wrap them: a wrapped count could read as a pass.
struct LintTally {
  // Block files opened (empty and unreadable ones included).
  std::int64_t lint_files = 0;
  // Block files with at least one violation.
  std::int64_t lint_failing = 0;
  // All violations, plus one per block file or directory that could not be read.
  std::int64_t lint_errors = 0;
};

// Lint mode's visitor of the walk: every handler returns 0.
class LintRun final : public WalkVisitor {
 public:
  explicit LintRun(LintTally& tally) : tally_(tally) {}

  int on_file(const WalkEntry& entry) override;
  int on_unreadable(const char* walk_path, int error) override;
  int on_out_of_memory(const char* walk_path) override;

 private:
  void read_file(const WalkEntry& entry);
  void result(const char* walk_path, std::int64_t violations);

  LintTally& tally_;
};

// A run fails when any file failed or any error was counted.
bool lint_failed(std::int64_t failing, std::int64_t errors);

// "podwright lint: N file(s), N failing, N violation(s)  [ALL PASS|FAIL]".
void write_lint_summary(std::FILE* out, std::int64_t files, std::int64_t failing,
                        std::int64_t errors);

}  // namespace podwright
