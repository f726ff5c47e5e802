#include "output/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "os/fd.h"
#include "os/path.h"
#include "output/interrupt_cleanup.h"

namespace podwright {
namespace {

std::string temporary_template(const std::string& target) {
  std::string_view name = name_of(target);
  // Room for "." and ".XXXXXX" within one file name.
  constexpr std::size_t kNameRoom = NAME_MAX - 8;
  if (name.size() > kNameRoom) name = name.substr(0, kNameRoom);
  return temporary_in(folder_of(target), name);
}

}  // namespace

// A process's own streams are written where they lead, even when
// /dev/stdout resolves to a regular file: replacing that file would leave
// the stream pointing at the old one. Other regular files under /dev (a
// tmpfs such as /dev/shm) are ordinary outputs.
bool is_system_path(std::string_view path) {
  return path.starts_with("/proc/") || path.starts_with("/dev/fd/") || path == "/dev/stdout" ||
         path == "/dev/stderr" || path == "/dev/stdin";
}

std::optional<std::string> replaceable_target(const char* path) {
  if (is_system_path(path)) return std::nullopt;
  struct stat link_status;
  if (lstat(path, &link_status) != 0) {
    // Any other trouble is for the open itself to report.
    if (errno == ENOENT) return std::string(path);
    return std::nullopt;
  }
  if (S_ISREG(link_status.st_mode)) return std::string(path);
  if (!S_ISLNK(link_status.st_mode)) return std::nullopt;
  struct stat status;
  if (stat(path, &status) != 0) {
    if (errno != ENOENT) return std::nullopt;
    // The file a chain of links leads to when its last target does not
    // exist yet: the name the output gets, while the links stay links.
    LinkEnd end = follow_links(path);
    if (end.error != ENOENT || is_system_path(end.path)) return std::nullopt;
    return std::move(end.path);
  }
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
  if (!resolved || is_system_path(resolved.get())) return std::nullopt;
  return std::string(resolved.get());
}

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool no_temporary_here(int error) {
  return error == ENAMETOOLONG || error == EACCES || error == EPERM || error == EROFS;
}

int carry_mode_and_owner_over(int temporary, const std::optional<struct stat>& existing) {
  if (existing) {
    // Best effort: only root may give a file away; the bits are what counts.
    [[maybe_unused]] const int given = fchown(temporary, existing->st_uid, existing->st_gid);
  }
  const mode_t mode = existing ? existing->st_mode & 07777 : new_file_mode();
  return fchmod(temporary, mode) == 0 ? 0 : errno;
}

bool ReplacedFile::may_create_beside(const std::string& target) {
  return temporary_template(target).size() < PATH_MAX &&
         faccessat(AT_FDCWD, folder_of(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string temporary_in(const std::string& folder, std::string_view name) {
  std::string hidden(".");
  hidden.append(name).append(".XXXXXX");
  return join_path(folder, hidden);
}

Fd ReplacedFile::create(const std::string& target) { return create_as(temporary_template(target)); }

Fd ReplacedFile::create_as(std::string name) {
  InterruptsHeld held;
  Fd fd(mkostemp(name.data(), O_CLOEXEC));
  if (fd) {
    temporary_ = std::move(name);
    watch_ = InterruptWatch::temporary(temporary_.c_str());
  }
  return fd;
}

int ReplacedFile::rename_over(const std::string& target) {
  InterruptsHeld held;
  if (rename(temporary_.c_str(), target.c_str()) != 0) return errno;
  watch_.release();
  temporary_.clear();
  return 0;
}

void ReplacedFile::remove() {
  if (temporary_.empty()) return;
  InterruptsHeld held;
  watch_.release();
  unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace podwright
