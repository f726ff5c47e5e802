#include "tree/tree_walk.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "limits/fixed_limits.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/output_guard.h"
#include "tree/sorted_walk.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

int classify_then_handle(const SourceTree& tree, WalkVisitor& visitor, const char* walk_path,
                         const struct stat* status, int type_flag, const struct FTW* position) {
  const int walk_error = errno;  // why an entry is unreadable; nothing may come before
  switch (classify_entry(walk_path, status, type_flag, position)) {
    case EntryKind::kPassOver:
      return 0;
    case EntryKind::kUnreadable:
      return visitor.on_unreadable(walk_path, walk_error);
    case EntryKind::kFile:
      break;
  }
  // Any file of the tree counts here, whatever the mode would make of it:
  // the output must not replace one of them.
  if (is_excluded_output(tree.excluded_output, *status)) {
    return pass_over_excluded_output(tree.excluded_output, walk_path);
  }
  return visitor.on_file(WalkEntry{walk_path, status, position->level});
}

constexpr char kOptionHint[] = "; options come first and are spelled exactly (podwright --help)";

// A capsule directory that does not exist and is named like an option was
// most likely a misspelled option (`podwright --lnt caps`) or one put after
// the paths, which the command line takes as paths.
bool option_hint(const SourceTree& tree, const WalkFailure& failure) {
  return (failure.error == ENOENT || failure.error == ENOTDIR) && tree.base_dir[0] == '-' &&
         failure.path == tree.base_dir;
}

void print_walk_failure(const SourceTree& tree, const WalkFailure& failure) {
  print_error("cannot walk '%s': %s%s", Shown(failure.path).c_str(), std::strerror(failure.error),
              option_hint(tree, failure) ? kOptionHint : "");
}

}  // namespace

int visit_entry(const SourceTree& tree, WalkVisitor& visitor, const char* walk_path,
                const struct stat* status, int type_flag, const struct FTW* position) {
  try {
    return classify_then_handle(tree, visitor, walk_path, status, type_flag, position);
  } catch (const std::bad_alloc&) {
    return visitor.on_out_of_memory(walk_path);
  }
}

int walk(const SourceTree& tree, WalkVisitor& visitor) {
  WalkFailure failure;
  const int result = walk_sorted(
      tree.base_dir,
      [&](const char* walk_path, const struct stat* status, int type_flag, struct FTW* position) {
        // errno still holds the walk's reason for an unreadable entry when
        // the visitor reads it.
        if (type_flag == FTW_D) {
          const int walk_error = errno;
          visitor.on_folder(position->level == 0 ? tree.base_dir : walk_path);
          errno = walk_error;
        }
        return visit_entry(tree, visitor, walk_path, status, type_flag, position);
      },
      kMaxOpenDirectories, &failure);
  // A handler that stops the walk has said why; a walk that failed by
  // itself says it here.
  if (failure.error != 0) print_walk_failure(tree, failure);
  return result;
}

void print_no_memory_to_walk(const SourceTree& tree) {
  print_walk_failure(tree, WalkFailure{tree.base_dir, ENOMEM});
}

EntryKind classify_entry(const char* walk_path, const struct stat* status, int type_flag,
                         const struct FTW* position) {
  if (type_flag != FTW_F && type_flag != FTW_DNR && type_flag != FTW_NS) {
    return EntryKind::kPassOver;
  }
  // The base directory was named on purpose, so a leading "." in its name
  // does not hide it: one that cannot be read would otherwise pass as empty.
  const bool named_by_caller = position->level == 0 && type_flag != FTW_F;
  if (walk_path[position->base] == '.' && !named_by_caller) return EntryKind::kPassOver;
  if (type_flag != FTW_F) return EntryKind::kUnreadable;
  // Pipes, sockets and devices also arrive as files; reading one could block
  // for ever or never end.
  if (!S_ISREG(status->st_mode)) return EntryKind::kPassOver;
  return EntryKind::kFile;
}

}  // namespace podwright
