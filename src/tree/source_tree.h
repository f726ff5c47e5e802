// The source tree as every run mode sees it: the directory argument, and the
// run's own output where it already lies in the tree (tree/output_guard.h).
// The walk (tree/tree_walk.h) starts at the argument unchanged; a mode forms
// each file's capsule name from its walk path:
//
//   argument caps/   walk path caps/core/init.4th
//   relative path    core/init.4th
//   capsule name     core:init.4th
//
// Names are byte strings; only "/" is changed, to ":".
#pragma once

#include <cstdint>
#include <string_view>

#include "limits/fixed_limits.h"
#include "tree/output_guard.h"

namespace podwright {

struct SourceTree {
  // Records `argument`, which must live as long as the value.
  explicit SourceTree(const char* argument);

  // The directory argument exactly as given (trailing slashes kept, for
  // messages), and its length without those trailing slashes.
  const char* base_dir;
  std::uint64_t base_dir_len;
  // The run's own output met in the tree; none until the mode names it
  // (exclude_existing_output), and none for a mode that writes no file.
  ExcludedOutput excluded_output;
};

// The walk path without the base directory and the "/" after it; the whole
// walk path when the base directory is the entry itself.
std::string_view relative_path(const SourceTree& tree, std::string_view walk_path);

// Writes the capsule name for `relative` into `field` and returns 1, or
// returns 0 and leaves the field untouched when it would exceed
// kMaxNameLength bytes.
int build_capsule_name(std::string_view relative, char (&field)[kNameFieldSize]);

// The capsule name of a walked file as build and manifest modes form it.
// When the name would be too long, prints the skip warning (naming the
// relative path) and returns false.
bool name_walked_file(const SourceTree& tree, const char* walk_path, char (&field)[kNameFieldSize]);

}  // namespace podwright
