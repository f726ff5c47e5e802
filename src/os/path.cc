/*
 * Follows a chain of symbolic links with lstat and readlink, one link per turn, until it reaches
 * something that is no link, fails, or passes its fortieth link.
 */
#include "os/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

namespace podwright {

LinkEnd follow_links(std::string path) {
  // As many links as the system itself follows before it gives up.
  for (int links = 0; links <= 40; ++links) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return {std::move(path), errno};
    if (!S_ISLNK(status.st_mode)) return {std::move(path), 0};
    // A forty-first link is not read; the loop ends and ELOOP comes back with that path.
    if (links == 40) break;
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // A target that fills the whole buffer may have been cut short, so it is refused.
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
      return {std::move(path), length < 0 ? errno : ENAMETOOLONG};
    }
    const std::string_view next(target, static_cast<std::size_t>(length));
    // A relative target counts from its link's folder: "a/first" pointing to "sub/x" gives
    // "a/sub/x".
    path = next.starts_with('/') ? std::string(next) : join_path(folder_of(path), next);
  }
  return {std::move(path), ELOOP};
}

}  // namespace podwright
