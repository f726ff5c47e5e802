#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "os/fd.h"
#include "output/deferred_start.h"
#include "output/fd_stream.h"
#include "output/interrupt_cleanup.h"
#include "text/display_form.h"
#include "text/message.h"

namespace podwright {
namespace {

void print_cannot_create(const char* path, int error) {
  print_error("cannot create '%s': %s", Shown(path).c_str(), std::strerror(error));
}

void print_failed_to_write(const char* path, int error) {
  print_error("failed to write '%s': %s", Shown(path).c_str(), std::strerror(error));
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

// A stream that closes `fd` from now on, or nullptr (errno set) with `fd`
// still the caller's.
std::FILE* owning_stream(Fd& fd, int* error, TextComparison* comparison = nullptr) {
  std::FILE* stream = open_fd_stream(fd.get(), Descriptor::kOwned, error, comparison);
  if (stream != nullptr) fd.release();
  return stream;
}

// 0, or why `path` could not be given the date `time`, when it is a
// regular file and a date is asked for.
int date_regular_file(const char* path, const std::optional<struct timespec>& time) {
  struct stat status;
  if (!time || stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  const struct timespec times[2] = {*time, *time};
  return utimensat(AT_FDCWD, path, times, 0) == 0 ? 0 : errno;
}

}  // namespace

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

// --- written in place -------------------------------------------------------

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
    if (const int error = in_place_.hold(fd, status); error != 0) {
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
  if (const int error = in_place_.start_writing(); error != 0 && write_error_ == 0) {
    write_error_ = error;
  }
}

bool OutputFile::copy_in_place() {
  const int error = in_place_.copy(replaced_.temporary().c_str(), target_.c_str());
  replaced_.remove();
  return finish_in_place(error);
}

bool OutputFile::finish_in_place(int error) {
  if (error == 0) error = in_place_.end_text();
  if (error == 0) error = date_regular_file(path_, written_date_);
  if (error != 0) {
    fail(error);
    return false;
  }
  InterruptsHeld held;
  in_place_.finish();
  release();
  return true;
}

// --- replaced by rename -----------------------------------------------------

bool OutputFile::open_beside_target() {
  struct stat status;
  std::optional<struct stat> existing;
  if (stat(target_.c_str(), &status) == 0) existing = status;
  if (!may_replace(existing)) return false;
  if (existing && S_ISREG(existing->st_mode) && open_deferred(*existing)) return true;
  Fd temporary = replaced_.create(target_);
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

bool OutputFile::open_deferred(const struct stat& existing) {
  // Where no temporary can be made the output is written in place, which
  // compares first in its own way.
  if (!keep_ || !ReplacedFile::may_create_beside(target_)) return false;
  compare_with(target_.c_str());
  if (!comparison_) return false;
  Fd reader(::open(target_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!reader) return false;
  // Without memory for it, the output is made at once as it always was.
  try {
    deferred_ =
        DeferredStart::over(std::move(reader), *comparison_, keep_->time_line, [this, existing] {
          Fd temporary = replaced_.create(target_);
          if (!temporary) return temporary;
          if (const int error = carry_mode_and_owner_over(temporary.get(), existing); error != 0) {
            temporary.reset();
            replaced_.remove();
            errno = error;
          }
          return temporary;
        });
  } catch (const std::bad_alloc&) {
    deferred_.reset();
  }
  if (!deferred_) {
    comparison_.reset();
    return false;
  }
  stream_ = open_deferred_stream(*deferred_, &write_error_, comparison_.get());
  if (stream_ == nullptr) {
    const int error = errno;
    abandon();
    print_cannot_create(path_, error);
    return false;
  }
  return true;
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

// --- either way -------------------------------------------------------------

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
  if (deferred_ && !deferred_->started()) {
    if (error == 0 && comparison_->same()) {
      // Nothing was made, written or renamed: the output stays as it was.
      InterruptsHeld held;
      release();
      return true;
    }
    if (error == 0) error = finish_deferred();
  }
  if (!replaced_.exists() && deferred_) {
    fail(error != 0 ? error : EIO);
    return false;
  }
  if (!replaced_.exists()) return finish_in_place(error);
  if (error == 0 && comparison_ && comparison_->same()) {
    abandon();
    return true;
  }
  comparison_.reset();
  if (error != 0) {
    fail(error);
    return false;
  }
  if (const int dating = date_regular_file(replaced_.temporary().c_str(), written_date_);
      dating != 0) {
    fail(dating);
    return false;
  }
  if (replaced_.rename_over(target_) == 0) {
    InterruptsHeld held;
    release();
    return true;
  }
  // A bind-mounted file, another user's file in a sticky folder, another
  // file system: the text is whole in the temporary, so it goes in place.
  return copy_in_place();
}

int OutputFile::finish_deferred() {
  Fd temporary = deferred_->start();
  if (!temporary) return errno;
  return close(temporary.release()) == 0 ? 0 : errno;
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
  replaced_.remove();
  in_place_.abandon();
  release();
}

void OutputFile::release() {
  in_place_.release();
  deferred_.reset();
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
