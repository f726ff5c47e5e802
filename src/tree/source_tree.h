// The source tree as every run mode sees it.
//
// One physical walk (symbolic links are reported, never followed) starts at
// the directory argument unchanged. Each callback first classifies its entry
// with the shared file filter, then, where the mode needs it, applies the
// block-file test and forms the capsule name:
//
//   argument caps/   walk path caps/core/init.4th
//   relative path    core/init.4th
//   capsule name     core:init.4th
//
// Names are byte strings; only "/" is changed, to ":".
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "limits/fixed_limits.h"
#include "text/banner_lines.h"
#include "tree/sorted_walk.h"

namespace podwright {

// The directory argument exactly as given (trailing slashes kept, for
// messages), and its length without those trailing slashes.
extern const char* base_dir;
extern std::uint64_t base_dir_len;

void record_base_dir(const char* argument);

// A run's own output, when it already exists inside the tree, must never be
// read back in: every rerun would take in the previous run's output. Records
// the file at `output_path` (if any; none forgets an earlier one) for
// is_excluded_output, and the text that
// opens a previous output of the running mode (its banner's first lines, kept
// by reference, so text that lives as long as the run) for
// pass_over_excluded_output.
void exclude_existing_output(const char* output_path, std::string_view first_lines);
bool is_excluded_output(const struct stat* status);

// Decides about the existing output met in the tree: a previous output of
// this mode (its text opens with `first_lines`) or an empty file is passed
// over (0); any other file is one of the tree's own, which the run must not
// overwrite, so the refusal is printed and the walk stopped (-1).
int pass_over_previous_output(const char* walk_path, std::string_view first_lines);

// pass_over_previous_output with the first lines given to
// exclude_existing_output.
int pass_over_excluded_output(const char* walk_path);

// The same decision for a file of the tree that the walk does not collect
// (a hidden name, a folder it cannot list, a name too long for a capsule),
// made before anything is written: when `target`, the file the output would
// replace, is an existing regular file inside the tree (tree/inside_tree.h). Returns 0 to go on, or
// -1 after printing the refusal.
int refuse_unwalked_tree_file(const char* target, std::string_view first_lines);

// Walks `base_dir` physically, each directory's entries in byte order of
// their names, with at most kMaxOpenDirectories handles open. Returns 0
// after a full walk, a callback's non-zero return when it stopped the walk,
// or -1 when the walk itself failed, after printing the entry it could not
// walk and why.
int walk_tree(WalkCallback callback);

// What the shared file filter makes of one walk entry.
enum class EntryKind {
  kPassOver,    // directory, link, hidden name or special file: no message
  kUnreadable,  // unreadable directory or entry without status: each mode reports it
  kFile,        // a visible regular file
};

EntryKind classify_entry(const char* walk_path, const struct stat* status, int type_flag,
                         const struct FTW* position);

// True when the walk path ends in ".4th", case-sensitively.
bool is_block_file(std::string_view walk_path);

// The walk path without the base directory and the "/" after it; the whole
// walk path when the base directory is the entry itself.
std::string_view relative_path(std::string_view walk_path);

// Writes the capsule name for `relative` into `field` and returns 1, or
// returns 0 and leaves the field untouched when it would exceed
// kMaxNameLength bytes.
int build_capsule_name(std::string_view relative, char (&field)[kNameFieldSize]);

// The capsule name of a walked file as build and manifest modes form it.
// When the name would be too long, prints the skip warning (naming the
// relative path) and returns false.
bool name_walked_file(const char* walk_path, char (&field)[kNameFieldSize]);

}  // namespace podwright
