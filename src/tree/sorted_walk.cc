#include "tree/sorted_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "os/fd.h"

namespace podwright {
namespace {

// A directory's names, read whole and closed again before any of them is
// visited, so that sorting costs no open descriptor.
bool read_names(int dir_fd, std::vector<std::string>& names) {
  Fd listing_fd(dup(dir_fd));
  if (!listing_fd) return false;
  DIR* listing = fdopendir(listing_fd.get());
  if (listing == nullptr) return false;
  listing_fd.release();  // closedir closes it
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int error = errno;
  closedir(listing);
  errno = error;
  if (error != 0) return false;
  // std::string compares as unsigned bytes, as strcmp does.
  std::sort(names.begin(), names.end());
  return true;
}

class Walker {
 public:
  Walker(const WalkCallback& callback, int max_open, WalkFailure* failure)
      : callback_(callback), max_open_(std::max(max_open, 1)), failure_(failure) {}

  int walk(std::string_view base) {
    // The base is reported without its trailing slashes, though never
    // without its first byte: "caps//" as "caps", "///" as "/".
    std::size_t length = base.size();
    while (length > 1 && base[length - 1] == '/') --length;
    path_.assign(base.substr(0, length));
    if (path_.empty()) return fail(ENOENT);
    const std::size_t slash = path_.rfind('/');
    const std::size_t name_offset = slash == std::string::npos || path_ == "/" ? 0 : slash + 1;

    // The caller named the base, so a link there is followed.
    struct stat status;
    if (stat(path_.c_str(), &status) != 0) return fail(errno);
    if (S_ISDIR(status.st_mode)) return visit_directory(status, name_offset, 0);
    return report(status, FTW_F, name_offset, 0);
  }

 private:
  int fail(int error) {
    if (failure_ != nullptr) *failure_ = {path_, error};
    return -1;
  }

  int report(const struct stat& status, int type_flag, std::size_t name_offset, int level) {
    struct FTW position;
    position.base = static_cast<int>(name_offset);
    position.level = level;
    return callback_(path_.c_str(), &status, type_flag, &position);
  }

  int report_unreadable(const struct stat& status, int type_flag, std::size_t name_offset,
                        int level, int error) {
    errno = error;
    return report(status, type_flag, name_offset, level);
  }

  // The descriptor of the directory at `level` of the current path, or -1
  // once it was closed to make room for a deeper one.
  int directory_fd(int level) const { return open_[static_cast<std::size_t>(level)].get(); }

  // A deep tree would run out of descriptors: when one more would pass the
  // limit, the shallowest still open is closed, and its remaining entries
  // are reached by full path from then on.
  void make_room() {
    if (open_.size() - first_open_ < static_cast<std::size_t>(max_open_)) return;
    open_[first_open_++].reset();
  }

  void leave_directory() {
    open_.pop_back();
    first_open_ = std::min(first_open_, open_.size());
  }

  // The base (level 0) is opened by its path and followed if it is a link;
  // every other directory is opened beside its parent and never through a
  // link.
  int open_directory(std::size_t name_offset, int level) const {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (level == 0) return open(path_.c_str(), kFlags);
    if (const int parent_fd = directory_fd(level - 1); parent_fd >= 0)
      return openat(parent_fd, path_.c_str() + name_offset, kFlags | O_NOFOLLOW);
    return open(path_.c_str(), kFlags | O_NOFOLLOW);
  }

  int visit_directory(const struct stat& status, std::size_t name_offset, int level) {
    make_room();
    Fd fd(open_directory(name_offset, level));
    if (!fd) {
      const int error = errno;
      if (error == EACCES) return report_unreadable(status, FTW_DNR, name_offset, level, error);
      // Replaced by something else or gone since its status was read.
      if (level > 0 && (error == ENOENT || error == ELOOP || error == ENOTDIR))
        return report_unreadable(status, FTW_NS, name_offset, level, error);
      return fail(error);
    }
    open_.push_back(std::move(fd));
    const int result = walk_directory(status, name_offset, level);
    leave_directory();
    return result;
  }

  int walk_directory(const struct stat& status, std::size_t name_offset, int level) {
    if (int result = report(status, FTW_D, name_offset, level); result != 0) return result;
    std::vector<std::string> names;
    if (!read_names(directory_fd(level), names)) return fail(errno);

    const std::size_t directory_length = path_.size();
    const std::size_t child_offset =
        directory_length == 1 && path_[0] == '/' ? directory_length : directory_length + 1;
    for (const std::string& name : names) {
      path_.resize(child_offset);
      if (child_offset > directory_length) path_[directory_length] = '/';
      path_ += name;
      if (int result = visit_entry(child_offset, level + 1); result != 0) return result;
    }
    path_.resize(directory_length);
    return 0;
  }

  int visit_entry(std::size_t name_offset, int level) {
    // Read afresh for each entry: a subfolder walked before may have closed it.
    const int dir_fd = directory_fd(level - 1);
    struct stat status;
    int found = dir_fd >= 0
                    ? fstatat(dir_fd, path_.c_str() + name_offset, &status, AT_SYMLINK_NOFOLLOW)
                    : lstat(path_.c_str(), &status);
    if (found != 0) {
      const int error = errno;
      if (error != EACCES && error != ENOENT) return fail(error);
      std::memset(&status, 0, sizeof status);
      return report_unreadable(status, FTW_NS, name_offset, level, error);
    }
    if (S_ISDIR(status.st_mode)) return visit_directory(status, name_offset, level);
    return report(status, S_ISLNK(status.st_mode) ? FTW_SL : FTW_F, name_offset, level);
  }

  const WalkCallback& callback_;
  int max_open_;
  WalkFailure* failure_;
  std::string path_;
  std::vector<Fd> open_;        // by level, the directories on the current path
  std::size_t first_open_ = 0;  // levels below it were closed to make room
};

}  // namespace

int walk_sorted(const char* base, const WalkCallback& callback, int max_open,
                WalkFailure* failure) {
  try {
    Walker walker(callback, max_open, failure);
    return walker.walk(base);
  } catch (const std::bad_alloc&) {
    if (failure != nullptr) *failure = {base, ENOMEM};
    return -1;
  }
}

}  // namespace podwright
