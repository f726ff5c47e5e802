#include "tree/inside_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "os/fd.h"
#include "os/path.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string landing_file(const char* path) { return follow_links(path).path; }

bool folder_inside(Fd folder, const struct stat& tree) {
  for (int depth = 0; folder && depth < 4096; ++depth) {
    struct stat here, parent;
    Fd up(openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const bool known = fstat(folder.get(), &here) == 0 && up && fstat(up.get(), &parent) == 0;
    folder = std::move(up);
    if (!known) return false;
    if (same_file(here, tree)) return true;
    if (same_file(here, parent)) return false;  // the root
  }
  return false;
}

bool inside_tree(const SourceTree& source, const char* path) {
  struct stat tree;
  if (stat(source.base_dir, &tree) != 0 || !S_ISDIR(tree.st_mode)) return false;
  const std::string file = landing_file(path);
  return folder_inside(Fd(open(folder_of(file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), tree);
}

}  // namespace podwright
