// One owner for a file descriptor, so that every return path closes what it
// opened and a descriptor handed on is closed by exactly one owner:
//
//   Fd file(open(path, O_RDONLY | O_CLOEXEC));
//   if (!file) return errno;            // -1 is held as no descriptor
//   read(file.get(), ...);              // closed when `file` goes
//   stream = open_fd_stream(file.release(), ...);   // now the stream's to close
//
// Move-only, as a descriptor has one owner at a time.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace podwright {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it, to an owner that will.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and holds `fd` instead. errno stays
  // as it was, so that dropping a descriptor on the way out of a failure
  // keeps the failure's reason for the caller.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }

  // Closes now, for a caller that must know: 0, or close's errno (on some
  // file systems the first news of a failed write).
  int close() {
    if (fd_ < 0) return 0;
    return ::close(release()) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace podwright
