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
#include <string_view>

#include "cli/fd_stream.h"

namespace podwright {
namespace {

// --- removing the temporary when the run is interrupted ---------------------

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary that an interrupt must remove; read by the handler, so it is
// a lock-free pointer to text that does not change while it is set.
std::atomic<const char*> pending_temporary{nullptr};
struct sigaction previous_actions[std::size(kInterrupts)];

extern "C" void remove_temporary_and_die(int signal_number) {
  if (const char* path = pending_temporary.load()) unlink(path);
  // The handler was installed with SA_RESETHAND, so this ends the process
  // the way the signal would have, once the handler returns.
  raise(signal_number);
}

// Blocks the interrupts for its lifetime, so that the temporary's creation
// and its rename each happen together with setting or clearing
// pending_temporary.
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

void watch_interrupts(const char* temporary) {
  pending_temporary.store(temporary);
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    sigaction(kInterrupts[i], nullptr, &previous_actions[i]);
    // A signal the caller chose to ignore (nohup, a background job) must
    // stay ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_temporary_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(kInterrupts[i], &action, nullptr);
  }
}

void unwatch_interrupts() {
  pending_temporary.store(nullptr);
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
  std::fprintf(stderr, "podwright: ERROR: cannot create '%s': %s\n", path, std::strerror(error));
}

void print_failed_to_write(const char* path, int error) {
  std::fprintf(stderr, "podwright: ERROR: failed to write '%s': %s\n", path, std::strerror(error));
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

}  // namespace

bool OutputFile::open() {
  if (is_system_path(path_)) return open_in_place();
  struct stat link_status;
  if (lstat(path_, &link_status) != 0) {
    // Any other trouble is for the open itself to report.
    if (errno != ENOENT) return open_in_place();
    target_ = path_;
    return open_beside_target();
  }
  if (S_ISREG(link_status.st_mode)) {
    target_ = path_;
    return open_beside_target();
  }
  struct stat status;
  if (S_ISLNK(link_status.st_mode) && stat(path_, &status) == 0 && S_ISREG(status.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path_, nullptr), &std::free);
    if (resolved && !is_system_path(resolved.get())) {
      target_ = resolved.get();
      return open_beside_target();
    }
  }
  return open_in_place();
}

bool OutputFile::open_in_place() {
  int fd = ::open(path_, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    stream_ = open_fd_stream(fd, Descriptor::kOwned, &write_error_);
    if (stream_ == nullptr) close(fd);
  }
  if (stream_ == nullptr) print_cannot_create(path_, errno);
  return stream_ != nullptr;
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
  std::string name = temporary_template(target_);
  int fd = -1;
  int error = 0;
  {
    InterruptsHeld held;
    fd = mkostemp(name.data(), O_CLOEXEC);
    error = errno;
    if (fd >= 0) {
      temporary_ = std::move(name);
      watch_interrupts(temporary_.c_str());
    }
  }
  if (fd < 0) {
    // A file the user may write in a folder they may not: it was always
    // written in place, and still is, without the whole-or-nothing promise.
    if (exists && (error == EACCES || error == EPERM)) return open_in_place();
    print_cannot_create(path_, error);
    return false;
  }
  if (exists) compare_with_existing();
  if (exists) {
    // Best effort: only root may give a file away; the bits are what counts.
    [[maybe_unused]] const int given = fchown(fd, existing.st_uid, existing.st_gid);
    fchmod(fd, existing.st_mode & 07777);
  } else {
    fchmod(fd, new_file_mode());
  }
  stream_ = open_fd_stream(fd, Descriptor::kOwned, &write_error_, comparison_.get());
  if (stream_ == nullptr) {
    error = errno;
    close(fd);
    abandon();
    print_cannot_create(path_, error);
    return false;
  }
  return true;
}

void OutputFile::compare_with_existing() {
  if (!keep_) return;
  // One that cannot be read, or is no longer a regular file, is replaced.
  int fd = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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
  if (temporary_.empty()) {
    if (error == 0) return true;
    print_failed_to_write(path_, error);
    // Written in place: a regular file here holds only part of the text.
    struct stat status;
    if (lstat(path_, &status) == 0 && S_ISREG(status.st_mode)) unlink(path_);
    return false;
  }
  if (error == 0 && comparison_ && comparison_->same()) {
    comparison_.reset();
    abandon();
    return true;
  }
  comparison_.reset();
  if (error == 0) {
    InterruptsHeld held;
    if (rename(temporary_.c_str(), target_.c_str()) == 0) {
      unwatch_interrupts();
      temporary_.clear();
      return true;
    }
    error = errno;
  }
  fail(error);
  return false;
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
  if (temporary_.empty()) return;
  InterruptsHeld held;
  unlink(temporary_.c_str());
  unwatch_interrupts();
  temporary_.clear();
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
