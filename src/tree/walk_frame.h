// The part of a walk callback that every mode shares: the walk's reason for
// an unreadable entry, the shared file filter, the run's previous output met
// in the tree, and memory running out. Each mode supplies only what it does
// with an entry; its callback hands the walk's arguments on to walk_entry.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

namespace podwright {

// A visible regular file of the tree, as a mode's on_file receives it.
struct WalkEntry {
  const char* path;           // the walk path, as messages name the file
  const struct stat* status;  // the walk's status of it, links not followed
  int level;                  // depth below the base directory, for final_link_at
};

// One mode's part of the walk. Each handler returns what the walk callback
// returns: 0 to go on, non-zero to stop the walk.
struct WalkHandlers {
  int (*on_file)(const WalkEntry& entry);
  // The walk could not read the folder or stat the entry; `error` is its reason.
  int (*on_unreadable)(const char* walk_path, int error);
  // Memory ran out while handling `walk_path`.
  int (*on_out_of_memory)(const char* walk_path);
  // Whether the run's own existing output (see exclude_existing_output) is
  // decided on before on_file sees any file; a mode that writes no file
  // leaves it false.
  bool checks_previous_output;
};

// The body of a walk callback. No exception leaves it: the walk is its caller.
int walk_entry(const WalkHandlers& handlers, const char* walk_path, const struct stat* status,
               int type_flag, const struct FTW* position);

}  // namespace podwright
