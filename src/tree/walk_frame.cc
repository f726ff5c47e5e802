#include "tree/walk_frame.h"

#include <cerrno>
#include <new>

#include "tree/source_tree.h"

namespace podwright {

namespace {

int classify_then_handle(const WalkHandlers& handlers, const char* walk_path,
                         const struct stat* status, int type_flag, const struct FTW* position) {
  const int walk_error = errno;  // why an entry is unreadable; nothing may come before
  switch (classify_entry(walk_path, status, type_flag, position)) {
    case EntryKind::kPassOver:
      return 0;
    case EntryKind::kUnreadable:
      return handlers.on_unreadable(walk_path, walk_error);
    case EntryKind::kFile:
      break;
  }
  // Any file of the tree counts here, whatever the mode would make of it:
  // the output must not replace one of them.
  if (handlers.checks_previous_output && is_excluded_output(status)) {
    return pass_over_excluded_output(walk_path);
  }
  return handlers.on_file(WalkEntry{walk_path, status, position->level});
}

}  // namespace

int walk_entry(const WalkHandlers& handlers, const char* walk_path, const struct stat* status,
               int type_flag, const struct FTW* position) {
  try {
    return classify_then_handle(handlers, walk_path, status, type_flag, position);
  } catch (const std::bad_alloc&) {
    return handlers.on_out_of_memory(walk_path);
  }
}

}  // namespace podwright
