// The walk of a source tree as every run mode makes it: walk(tree, visitor)
// walks the tree physically (tree/sorted_walk.h), classifies each entry with
// the shared file filter, decides on the run's previous output met in the
// tree (tree/output_guard.h), catches memory running out, and hands the mode
// what is left:
//
//   caps            folder         on_folder("caps/" as given)
//   caps/a.4th      visible file   on_file
//   caps/.git/x     hidden         (passed over)
//   caps/locked     unreadable     on_unreadable, with the walk's reason
//
// Each mode is one visitor; what it collects lives in the visitor's values.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

namespace podwright {

struct SourceTree;

// A visible regular file of the tree, as a visitor's on_file receives it.
struct WalkEntry {
  const char* path;           // the walk path, as messages name the file
  const struct stat* status;  // the walk's status of it, links not followed
  int level;                  // depth below the base directory, for final_link_at
};

// One mode's part of the walk. Each handler returns 0 to go on, non-zero to
// stop the walk.
class WalkVisitor {
 public:
  virtual int on_file(const WalkEntry& entry) = 0;
  // The walk could not read the folder or stat the entry; `error` is its reason.
  virtual int on_unreadable(const char* walk_path, int error) = 0;
  // Memory ran out while handling `walk_path`.
  virtual int on_out_of_memory(const char* walk_path) = 0;
  // A folder the walk entered, before its entries: the base directory as
  // given, every other one by its walk path.
  virtual void on_folder(const char* path) { (void)path; }

 protected:
  ~WalkVisitor() = default;
};

// Walks `tree` from its base directory, each directory's entries in byte
// order of their names, with at most kMaxOpenDirectories handles open.
// Returns 0 after a full walk, a handler's non-zero return when it stopped
// the walk, or -1 when the walk itself failed, after printing the entry it
// could not walk and why.
int walk(const SourceTree& tree, WalkVisitor& visitor);

// Prints what walk prints when memory for its own bookkeeping runs out at
// the base directory; for a mode whose table for the walk cannot be had.
void print_no_memory_to_walk(const SourceTree& tree);

// One entry as the walk hands it over, with errno holding the walk's reason
// for an unreadable one: what walk does for each entry but the folders'
// note. No exception leaves it.
int visit_entry(const SourceTree& tree, WalkVisitor& visitor, const char* walk_path,
                const struct stat* status, int type_flag, const struct FTW* position);

// What the shared file filter makes of one walk entry.
enum class EntryKind {
  kPassOver,    // directory, link, hidden name or special file: no message
  kUnreadable,  // unreadable directory or entry without status: each mode reports it
  kFile,        // a visible regular file
};

EntryKind classify_entry(const char* walk_path, const struct stat* status, int type_flag,
                         const struct FTW* position);

}  // namespace podwright
