// The lint run: every block file of the tree is read and validated, with one
// result line per file on standard error. The walk is never stopped; lint
// mode (run_lint) prints the summary from the three counters.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace podwright {

// 64-bit, so that no tree can wrap them: a wrapped count could read as a pass.
// Block files opened (empty and unreadable ones included).
extern std::int64_t lint_files;
// Block files with at least one violation.
extern std::int64_t lint_failing;
// All violations, plus one per block file or directory that could not be read.
extern std::int64_t lint_errors;

// Walk callback of lint mode; always returns 0.
int lint_file(const char* walk_path, const struct stat* status, int type_flag,
              struct FTW* position);

// A run fails when any file failed or any error was counted.
bool lint_failed(std::int64_t failing, std::int64_t errors);

// "podwright lint: N file(s), N failing, N violation(s)  [ALL PASS|FAIL]".
void write_lint_summary(std::FILE* out, std::int64_t files, std::int64_t failing,
                        std::int64_t errors);

}  // namespace podwright
