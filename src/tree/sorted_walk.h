// The physical tree walk behind every run mode, in a fixed order.
//
// Entries of one directory are visited in ascending byte order of their
// names (as strcmp orders them), whatever order the file system lists them
// in, so one tree gives one capsule order, one directory hash and one report
// on every disk. Otherwise it walks as the system's nftw does with FTW_PHYS:
//
//   caps            FTW_D    level 0, a directory before its contents
//   caps/a.4th      FTW_F    level 1
//   caps/core       FTW_D    level 1, walked whole before caps/logo.bin
//   caps/core/x     FTW_F    level 2
//   caps/logo.bin   FTW_F    level 1
//
// Links inside the tree are reported as FTW_SL and never followed; a
// directory that cannot be opened for lack of permission is FTW_DNR and an
// entry whose status cannot be read FTW_NS; for these two, errno holds the
// reason when the callback is called. The base argument itself is
// followed when it is a link (as find -H follows its arguments), but still
// reported under the argument's own text.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <functional>
#include <string>

namespace podwright {

using WalkCallback = std::function<int(const char* walk_path, const struct stat* status,
                                       int type_flag, struct FTW* position)>;

// Why a walk failed by itself (not because a callback stopped it).
struct WalkFailure {
  std::string path;  // the entry the walk could not examine or open
  int error = 0;     // its errno
};

// Walks `base` holding at most `max_open` directory descriptors at once (not
// a depth limit). Returns 0 after a full walk, a callback's non-zero result
// when it stopped the walk, or -1 when the walk failed, with the reason in
// `failure` when given.
int walk_sorted(const char* base, const WalkCallback& callback, int max_open,
                WalkFailure* failure = nullptr);

}  // namespace podwright
