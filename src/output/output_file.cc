#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "os/aligned_read.h"
#include "os/fd.h"
#include "output/fd_stream.h"
#include "output/interrupt_cleanup.h"
#include "text/display_form.h"
#include "text/message.h"

namespace podwright {
namespace {

// --- where the text goes ----------------------------------------------------

// A process's own streams are written where they lead, even when
// /dev/stdout resolves to a regular file: replacing that file would leave
// the stream pointing at the old one. Other regular files under /dev (a
// tmpfs such as /dev/shm) are ordinary outputs.
bool is_system_path(std::string_view path) {
  return path.starts_with("/proc/") || path.starts_with("/dev/fd/") || path == "/dev/stdout" ||
         path == "/dev/stderr" || path == "/dev/stdin";
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string temporary_template(const std::string& target) {
  std::size_t slash = target.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(target)
                                                     : std::string_view(target).substr(slash + 1);
  // Room for "." and ".XXXXXX" within one file name.
  constexpr std::size_t kNameRoom = NAME_MAX - 8;
  if (name.size() > kNameRoom) name = name.substr(0, kNameRoom);
  std::string dir = directory_of(target);
  return (dir == "/" ? "" : dir) + "/." + std::string(name) + ".XXXXXX";
}

void print_cannot_create(const char* path, int error) {
  print_error("cannot create '%s': %s", Shown(path).c_str(), std::strerror(error));
}

void print_failed_to_write(const char* path, int error) {
  print_error("failed to write '%s': %s", Shown(path).c_str(), std::strerror(error));
}

// Copies what `from` holds, from its start, to `to` from its current
// offset; 0, or why a read or write failed.
int copy_file(int from, int to) {
  alignas(kReadAlignment) char piece[1 << 16];
  for (std::uint64_t offset = 0;;) {
    ssize_t got = read_file_data(from, piece, sizeof piece, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    offset += static_cast<std::uint64_t>(got);
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = ::write(to, piece + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return wrote < 0 ? errno : EIO;
      done += wrote;
    }
  }
}

// Flushes and closes `stream`; 0, or why that or an earlier write failed.
// `write_error` may also hold a failure beside the stream's own writes (the
// emptying of an output written in place), which the stream never sees.
int close_stream(std::FILE* stream, const int& write_error) {
  bool failed = std::ferror(stream) != 0 || write_error != 0;
  failed |= std::fflush(stream) != 0;
  const int flush_errno = errno;
  failed |= std::fclose(stream) != 0;
  if (!failed) return 0;
  if (write_error != 0) return write_error;
  return flush_errno != 0 ? flush_errno : EIO;
}

// The file a chain of links at `link` leads to when its last target does
// not exist yet: the name the output gets, while the links stay links.
std::optional<std::string> dangling_target(const std::string& link) {
  std::string path = link;
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof target) return std::nullopt;
    const std::string_view next(target, static_cast<std::size_t>(length));
    path = next.starts_with('/') ? std::string(next) : directory_of(path) + "/" + std::string(next);
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return path;
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) return std::nullopt;
  }
  return std::nullopt;
}

// The rename the system refuses for reasons of the place, not of the text:
// then the output is written in place instead.
bool no_temporary_here(int error) {
  return error == ENAMETOOLONG || error == EACCES || error == EPERM || error == EROFS;
}

// The temporary takes the mode and owner of the output it replaces, or a new
// file's mode when there is none; 0, or why the mode could not be set (the
// temporary's own 0600 would otherwise become the output's).
int carry_mode_and_owner_over(int temporary, const std::optional<struct stat>& existing) {
  if (existing) {
    // Best effort: only root may give a file away; the bits are what counts.
    [[maybe_unused]] const int given = fchown(temporary, existing->st_uid, existing->st_gid);
  }
  const mode_t mode = existing ? existing->st_mode & 07777 : new_file_mode();
  return fchmod(temporary, mode) == 0 ? 0 : errno;
}

// A stream that closes `fd` from now on, or nullptr (errno set) with `fd`
// still the caller's.
std::FILE* owning_stream(Fd& fd, int* error, TextComparison* comparison = nullptr) {
  std::FILE* stream = open_fd_stream(fd.get(), Descriptor::kOwned, error, comparison);
  if (stream != nullptr) fd.release();
  return stream;
}

}  // namespace

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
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
    std::optional<std::string> target = dangling_target(path);
    if (target && is_system_path(*target)) return std::nullopt;
    return target;
  }
  if (!S_ISREG(status.st_mode)) return std::nullopt;
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
  if (!resolved || is_system_path(resolved.get())) return std::nullopt;
  return std::string(resolved.get());
}

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::write(const std::function<void(std::FILE*)>& text) {
  if (!open()) return false;
  try {
    if (compare_first_) {
      if (unchanged_in_place(text)) return true;
      start_writing_in_place();
    }
    text(stream_);
  } catch (const std::bad_alloc&) {
    // The writer's own buffer: the text cannot be written whole.
    fail(ENOMEM);
    return false;
  }
  return commit();
}

bool OutputFile::open() {
  if (path_[0] == '\0') {
    // Not even a folder to put a temporary in: nothing is written anywhere.
    print_cannot_create(path_, ENOENT);
    return false;
  }
  std::optional<std::string> target = replaceable_target(path_);
  if (!target) return open_in_place();
  target_ = std::move(*target);
  return open_beside_target();
}

bool OutputFile::open_in_place() {
  // A process's own streams are written as they always were: truncated at
  // the open, never compared, never emptied afterwards.
  const bool system = is_system_path(path_);
  Fd fd(::open(path_, O_WRONLY | O_CREAT | O_CLOEXEC | (system ? O_TRUNC : 0), 0666));
  if (!fd) {
    print_cannot_create(path_, errno);
    return false;
  }
  struct stat status;
  if (!system) {
    if (const int error = hold_in_place(fd, status); error != 0) {
      print_failed_to_write(path_, error);
      return false;
    }
  }
  if (!system && S_ISREG(status.st_mode)) {
    if (status.st_size > 0) compare_with(path_);
    compare_first_ = comparison_ != nullptr;
    if (!compare_first_) start_writing_in_place();
  }
  stream_ = owning_stream(fd, &write_error_);
  if (stream_ == nullptr) {
    const int error = errno;
    fd.reset();
    print_cannot_create(path_, error);
    return false;
  }
  return true;
}

int OutputFile::hold_in_place(const Fd& fd, struct stat& status) {
  int error = fstat(fd.get(), &status) == 0 ? 0 : errno;
  if (error == 0 && S_ISREG(status.st_mode)) {
    // A second descriptor, as the stream closes its own before the output
    // is known to be whole.
    in_place_ = Fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!in_place_) error = errno;
  }
  // Failing here, nothing is written yet, but the run that called for this
  // output fails, and what the file holds is the text of an older tree.
  // Emptying does nothing to what is no regular file.
  if (error != 0) empty_and_date_back(fd.get());
  return error;
}

bool OutputFile::unchanged_in_place(const std::function<void(std::FILE*)>& text) {
  int probe_error = 0;
  std::FILE* probe = open_fd_stream(-1, Descriptor::kNone, &probe_error, comparison_.get());
  if (probe == nullptr) {
    comparison_.reset();
    return false;
  }
  text(probe);
  std::fclose(probe);
  const bool same = comparison_->same();
  comparison_.reset();
  if (!same) return false;
  std::fclose(stream_);  // nothing was written through it
  stream_ = nullptr;
  return true;
}

void OutputFile::start_writing_in_place() {
  compare_first_ = false;
  if (!in_place_) return;
  {
    InterruptsHeld held;
    writing_in_place_ = true;
    watch_in_place(in_place_.get());
  }
  if (ftruncate(in_place_.get(), 0) != 0 && write_error_ == 0) write_error_ = errno;
}

bool OutputFile::open_beside_target() {
  std::optional<struct stat> existing = target_status();
  if (!may_replace(existing)) return false;
  Fd temporary = create_temporary();
  if (!temporary) {
    const int error = errno;
    // A folder the user may not write, a read-only mount, a name too long
    // for the temporary's: the output itself may still be writable.
    if (no_temporary_here(error)) return open_in_place();
    print_cannot_create(path_, error);
    return false;
  }
  if (const int error = carry_mode_and_owner_over(temporary.get(), existing); error != 0) {
    temporary.reset();
    fail(error);
    return false;
  }
  if (existing) compare_with(target_.c_str());
  return stream_into_temporary(std::move(temporary));
}

std::optional<struct stat> OutputFile::target_status() const {
  struct stat status;
  if (stat(target_.c_str(), &status) != 0) return std::nullopt;
  return status;
}

bool OutputFile::may_replace(const std::optional<struct stat>& existing) const {
  // Replacing by rename needs only the folder's permission; the user's
  // permission on the file itself must still decide, as it would for a
  // write in place.
  if (existing && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    print_cannot_create(path_, errno);
    return false;
  }
  return true;
}

Fd OutputFile::create_temporary() {
  std::string name = temporary_template(target_);
  InterruptsHeld held;
  Fd fd(mkostemp(name.data(), O_CLOEXEC));
  if (fd) {
    temporary_ = std::move(name);
    watch_temporary(temporary_.c_str());
  }
  return fd;
}

bool OutputFile::stream_into_temporary(Fd temporary) {
  stream_ = owning_stream(temporary, &write_error_, comparison_.get());
  if (stream_ == nullptr) {
    const int error = errno;
    temporary.reset();
    abandon();
    print_cannot_create(path_, error);
    return false;
  }
  return true;
}

void OutputFile::compare_with(const char* existing) {
  if (!keep_) return;
  // One that cannot be read, or is no longer a regular file, is replaced.
  Fd file(::open(existing, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file) return;
  struct stat status;
  if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  comparison_.reset(new (std::nothrow) TextComparison(std::move(file), keep_->time_line));
}

bool OutputFile::commit() {
  int error = close_stream(stream_, write_error_);
  stream_ = nullptr;
  if (temporary_.empty()) return finish_in_place(error);
  if (error == 0 && comparison_ && comparison_->same()) {
    abandon();
    return true;
  }
  comparison_.reset();
  if (error != 0) {
    fail(error);
    return false;
  }
  {
    InterruptsHeld held;
    if (rename(temporary_.c_str(), target_.c_str()) == 0) {
      temporary_.clear();
      release();
      return true;
    }
  }
  // A bind-mounted file, another user's file in a sticky folder, another
  // file system: the text is whole in the temporary, so it goes in place.
  return copy_in_place();
}

bool OutputFile::copy_in_place() {
  const int error = copy_temporary_over_target();
  {
    InterruptsHeld held;
    stop_watching_temporary();
    unlink(temporary_.c_str());
    temporary_.clear();
  }
  return finish_in_place(error);
}

int OutputFile::copy_temporary_over_target() {
  Fd from(::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from) return errno;
  Fd to(::open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!to) return errno;
  struct stat status;
  if (const int error = hold_in_place(to, status); error != 0) return error;
  if (S_ISREG(status.st_mode)) start_writing_in_place();
  const int error = write_error_ != 0 ? write_error_ : copy_file(from.get(), to.get());
  // The close may be the first to learn that a write failed.
  const int closed = to.close();
  return error != 0 ? error : closed;
}

bool OutputFile::finish_in_place(int error) {
  if (error != 0) {
    fail(error);
    return false;
  }
  InterruptsHeld held;
  writing_in_place_ = false;
  release();
  return true;
}

void OutputFile::fail(int error) {
  abandon();
  print_failed_to_write(path_, error);
}

void OutputFile::abandon() {
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  InterruptsHeld held;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  if (writing_in_place_) empty_and_date_back(in_place_.get());
  writing_in_place_ = false;
  release();
}

void OutputFile::release() {
  unwatch_all();
  in_place_.reset();
  comparison_.reset();
}

bool write_standard_output(const std::function<void(std::FILE*)>& write) {
  int write_error = 0;
  std::FILE* stream = open_fd_stream(STDOUT_FILENO, Descriptor::kBorrowed, &write_error);
  int error = stream == nullptr ? errno : 0;
  if (stream != nullptr) {
    write(stream);
    error = close_stream(stream, write_error);
  }
  if (error == 0) return true;
  print_error("failed to write standard output: %s", std::strerror(error));
  return false;
}

}  // namespace podwright
