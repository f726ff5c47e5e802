#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "cli/fd_stream.h"
#include "text/display_form.h"
#include "text/message.h"

namespace podwright {
namespace {

// --- what an interrupt must undo ----------------------------------------------

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// What an interrupt must undo, read by the handler: the temporary to remove
// (a lock-free pointer to text that does not change while it is set), and
// an output being written in place, to empty.
std::atomic<const char*> pending_temporary{nullptr};
std::atomic<int> pending_in_place{-1};
struct sigaction previous_actions[std::size(kInterrupts)];
bool handlers_installed = false;

// An output written in place that holds only part of its text is emptied and
// dated 1970, so that make and Ninja run podwright again rather than take it
// as up to date. Both calls are async-signal-safe.
void empty_and_date_back(int fd) {
  if (ftruncate(fd, 0) != 0) return;
  const struct timespec epoch[2] = {{0, 0}, {0, 0}};
  futimens(fd, epoch);
}

extern "C" void undo_and_die(int signal_number) {
  if (const char* path = pending_temporary.load()) unlink(path);
  if (const int fd = pending_in_place.load(); fd >= 0) empty_and_date_back(fd);
  // The handler was installed with SA_RESETHAND, so this ends the process
  // the way the signal would have, once the handler returns.
  raise(signal_number);
}

// Blocks the interrupts for its lifetime, so that a step and the setting or
// clearing of what the handler undoes happen together.
class InterruptsHeld {
 public:
  InterruptsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kInterrupts) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    sigaction(kInterrupts[i], nullptr, &previous_actions[i]);
    // A signal the caller chose to ignore (nohup, a background job) must
    // stay ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = undo_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(kInterrupts[i], &action, nullptr);
  }
}

void watch_temporary(const char* temporary) {
  pending_temporary.store(temporary);
  install_handlers();
}

void watch_in_place(int fd) {
  pending_in_place.store(fd);
  install_handlers();
}

// Called with the interrupts held.
void unwatch_all() {
  pending_temporary.store(nullptr);
  pending_in_place.store(-1);
  if (!handlers_installed) return;
  handlers_installed = false;
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    sigaction(kInterrupts[i], &previous_actions[i], nullptr);
  }
}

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

mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void print_cannot_create(const char* path, int error) {
  print_error("cannot create '%s': %s", Shown(path).c_str(), std::strerror(error));
}

void print_failed_to_write(const char* path, int error) {
  print_error("failed to write '%s': %s", Shown(path).c_str(), std::strerror(error));
}

// Copies what `from` holds to `to` from their current offsets; 0, or why a
// read or write failed.
int copy_file(int from, int to) {
  char piece[1 << 16];
  for (;;) {
    ssize_t got = read(from, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = ::write(to, piece + done, static_cast<std::size_t>(got - done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return wrote < 0 ? errno : EIO;
      done += wrote;
    }
  }
}

// Flushes and closes `stream`; 0, or why that or an earlier write failed.
int close_stream(std::FILE* stream, const int& write_error) {
  bool failed = std::ferror(stream) != 0;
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

}  // namespace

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
  int fd = ::open(path_, O_WRONLY | O_CREAT | O_CLOEXEC | (system ? O_TRUNC : 0), 0666);
  if (fd < 0) {
    print_cannot_create(path_, errno);
    return false;
  }
  struct stat status;
  if (!system && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    in_place_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (status.st_size > 0) compare_with(path_);
    compare_first_ = comparison_ != nullptr;
    if (!compare_first_) start_writing_in_place();
  }
  stream_ = open_fd_stream(fd, Descriptor::kOwned, &write_error_);
  if (stream_ == nullptr) {
    const int error = errno;
    close(fd);
    print_cannot_create(path_, error);
    return false;
  }
  return true;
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
  if (in_place_fd_ < 0) return;
  {
    InterruptsHeld held;
    writing_in_place_ = true;
    watch_in_place(in_place_fd_);
  }
  if (ftruncate(in_place_fd_, 0) != 0 && write_error_ == 0) write_error_ = errno;
}

bool OutputFile::open_beside_target() {
  struct stat existing;
  const bool exists = stat(target_.c_str(), &existing) == 0;
  // Replacing by rename needs only the folder's permission; the user's
  // permission on the file itself must still decide, as it would for a
  // write in place.
  if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
    print_cannot_create(path_, errno);
    return false;
  }
  int fd = create_temporary();
  if (fd < 0) {
    const int error = errno;
    // A folder the user may not write, a read-only mount, a name too long
    // for the temporary's: the output itself may still be writable.
    if (no_temporary_here(error)) return open_in_place();
    print_cannot_create(path_, error);
    return false;
  }
  if (exists) {
    compare_with(target_.c_str());
    // Best effort: only root may give a file away; the bits are what counts.
    [[maybe_unused]] const int given = fchown(fd, existing.st_uid, existing.st_gid);
    fchmod(fd, existing.st_mode & 07777);
  } else {
    fchmod(fd, new_file_mode());
  }
  stream_ = open_fd_stream(fd, Descriptor::kOwned, &write_error_, comparison_.get());
  if (stream_ == nullptr) {
    const int error = errno;
    close(fd);
    abandon();
    print_cannot_create(path_, error);
    return false;
  }
  return true;
}

int OutputFile::create_temporary() {
  std::string name = temporary_template(target_);
  InterruptsHeld held;
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    temporary_ = std::move(name);
    watch_temporary(temporary_.c_str());
  }
  return fd;
}

void OutputFile::compare_with(const char* existing) {
  if (!keep_) return;
  // One that cannot be read, or is no longer a regular file, is replaced.
  int fd = ::open(existing, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return;
  }
  comparison_.reset(new (std::nothrow) TextComparison(fd, keep_->time_line));
  if (!comparison_) close(fd);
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
  int from = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
  int to = from < 0 ? -1 : ::open(target_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  int error = from < 0 || to < 0 ? errno : 0;
  if (error == 0) {
    struct stat status;
    if (fstat(to, &status) == 0 && S_ISREG(status.st_mode)) {
      in_place_fd_ = fcntl(to, F_DUPFD_CLOEXEC, 0);
      start_writing_in_place();
    }
    error = write_error_ != 0 ? write_error_ : copy_file(from, to);
    if (close(to) != 0 && error == 0) error = errno;
    to = -1;
  }
  if (from >= 0) close(from);
  if (to >= 0) close(to);
  {
    InterruptsHeld held;
    pending_temporary.store(nullptr);
    unlink(temporary_.c_str());
    temporary_.clear();
  }
  return finish_in_place(error);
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
  if (writing_in_place_) empty_and_date_back(in_place_fd_);
  writing_in_place_ = false;
  release();
}

void OutputFile::release() {
  unwatch_all();
  if (in_place_fd_ >= 0) close(in_place_fd_);
  in_place_fd_ = -1;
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
  std::fprintf(stderr, "podwright: ERROR: failed to write standard output: %s\n",
               std::strerror(error));
  return false;
}

}  // namespace podwright
