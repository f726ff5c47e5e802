// The lint run: every block file of the tree is read and validated, with one
// result line per file on standard error. The walk is never stopped; main
// prints the summary from the three counters.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

namespace podwright {

// Block files opened (empty and unreadable ones included).
extern int lint_files;
// Block files with at least one violation.
extern int lint_failing;
// All violations, plus one per block file or directory that could not be read.
extern int lint_errors;

// Walk callback of lint mode; always returns 0.
int lint_file(const char* walk_path, const struct stat* status, int type_flag,
              struct FTW* position);

}  // namespace podwright
