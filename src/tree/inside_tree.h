// Whether a file that podwright writes would land in the capsule tree, where
// the next run would collect it as a capsule (or, for a file the walk does
// not collect, where it would overwrite a file of the tree). One test for
// every path a run writes (the output, the dependency file, the companion),
// so that no spelling of a path gets past one of them and not another:
//
//   caps/dep.d            inside
//   bm/b/caps/dep.d       inside, when bm/b is caps's parent bind-mounted
//   link/dep.d            inside, when link leads to caps or below it
//   build/dep.d -> ../caps/x.d     inside: the write goes where the link leads
//
// By identity (device and inode) of the folders on the way up from the one
// the file lands in, never by comparing path text: links, "..", bind mounts
// and folders the walk cannot list all count alike.
#pragma once

#include <sys/stat.h>

#include <string>

#include "os/fd.h"

namespace podwright {

struct SourceTree;

// The file a write to `path` creates or replaces: the path itself, or,
// where a link is, the file it leads to (followed as the system would, even
// when that file does not exist yet).
std::string landing_file(const char* path);

// Whether the folder open as `folder` is the folder `tree` or lies below it.
bool folder_inside(Fd folder, const struct stat& tree);

// Whether the file a write to `path` lands on (landing_file) lies in
// `tree` (its base_dir) or below it. False when the tree or the folder the
// file lands in cannot be found: a write there fails on its own.
bool inside_tree(const SourceTree& tree, const char* path);

}  // namespace podwright
