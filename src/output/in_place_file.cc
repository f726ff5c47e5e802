#include "output/in_place_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "os/aligned_read.h"
#include "os/fd.h"
#include "output/interrupt_cleanup.h"

namespace podwright {
namespace {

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

}  // namespace

int InPlaceFile::hold(const Fd& fd, struct stat& status) {
  int error = fstat(fd.get(), &status) == 0 ? 0 : errno;
  if (error == 0 && S_ISREG(status.st_mode)) {
    fd_ = Fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd_) error = errno;
  }
  // Failing here, nothing is written yet, but the run that called for this
  // output fails, and what the file holds is the text of an older tree.
  // Emptying does nothing to what is no regular file.
  if (error != 0) empty_and_date_back(fd.get());
  return error;
}

int InPlaceFile::start_writing() {
  if (!fd_) return 0;
  {
    InterruptsHeld held;
    writing_ = true;
    watch_in_place(fd_.get());
  }
  return ftruncate(fd_.get(), 0) == 0 ? 0 : errno;
}

int InPlaceFile::copy(const char* from, const char* to) {
  Fd source(::open(from, O_RDONLY | O_CLOEXEC));
  if (!source) return errno;
  Fd target(::open(to, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!target) return errno;
  struct stat status;
  if (const int error = hold(target, status); error != 0) return error;
  int error = S_ISREG(status.st_mode) ? start_writing() : 0;
  if (error == 0) error = copy_file(source.get(), target.get());
  // The close may be the first to learn that a write failed.
  const int closed = target.close();
  return error != 0 ? error : closed;
}

void InPlaceFile::abandon() {
  if (writing_) empty_and_date_back(fd_.get());
  writing_ = false;
  fd_.reset();
}

}  // namespace podwright
