/*
 * Turns walk paths into capsule names. SourceTree keeps the argument's pointer and its length
 * without trailing slashes. relative_path cuts that many bytes and one slash off a walk path,
 * build_capsule_name maps each "/" to ":" in a fixed-size field, and name_walked_file chains the
 * two and warns when a name is too long.
 */
#include "tree/source_tree.h"

#include <cstring>

#include "text/display_form.h"
#include "text/message.h"

namespace podwright {

SourceTree::SourceTree(const char* argument)
    : base_dir(argument), base_dir_len(std::strlen(argument)) {
  while (base_dir_len > 0 && argument[base_dir_len - 1] == '/') --base_dir_len;
}

std::string_view relative_path(const SourceTree& tree, std::string_view walk_path) {
  // The length test keeps the index in range. Only the slash at that position is checked, not the
  // bytes before it. Base "caps" with "caps/core/init.4th" has '/' at index 4, giving
  // "core/init.4th". Base "/" has length 0, so "/etc/hostname" gives "etc/hostname".
  if (tree.base_dir_len < walk_path.size() && walk_path[tree.base_dir_len] == '/') {
    return walk_path.substr(tree.base_dir_len + 1);
  }
  // Reached when the base is the entry itself, e.g. "caps/logo.bin", whose walk path has no byte
  // after the base.
  return walk_path;
}

int build_capsule_name(std::string_view relative, char (&field)[kNameFieldSize]) {
  // The length is checked before any byte is written, so a rejected name leaves the field as it
  // was.
  if (relative.size() > static_cast<std::size_t>(kMaxNameLength)) return 0;
  for (std::size_t i = 0; i < relative.size(); ++i) {
    field[i] = relative[i] == '/' ? ':' : relative[i];
  }
  // The terminator goes right after the last byte copied; a name of kMaxNameLength bytes puts it
  // in the last slot the length limit allows.
  field[relative.size()] = '\0';
  return 1;
}

bool name_walked_file(const SourceTree& tree, const char* walk_path,
                      char (&field)[kNameFieldSize]) {
  std::string_view relative = relative_path(tree, walk_path);
  if (build_capsule_name(relative, field) == 1) return true;
  // The relative path is the walk path's tail, so it is zero-terminated.
  print_warning("skipping '%s' — name would exceed %d bytes", Shown(relative).c_str(),
                kMaxNameLength);
  return false;
}

}  // namespace podwright
