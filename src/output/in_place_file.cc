#include "output/in_place_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "os/aligned_read.h"
#include "os/fd.h"
#include "os/write_all.h"
#include "output/interrupt_cleanup.h"

namespace podwright {
namespace {

// Copies what `from` holds, from its start, to `to` from its current
// offset; 0, or why a read or write failed.
int copy_file(int from, int to) {
  alignas(kReadAlignment) char piece[1 << 16];
  for (std::uint64_t offset = 0;;) {
    const ssize_t got = read_file_data(from, piece, sizeof piece, offset);
    if (got < 0) return errno;
    if (got == 0) return 0;
    offset += static_cast<std::uint64_t>(got);
    if (const int error = write_all(to, piece, static_cast<std::size_t>(got)); error != 0) {
      return error;
    }
  }
}

}  // namespace

int reserve_room(int fd, std::uint64_t size) {
  // The limit is checked here, as no reservation sees it: a write past it
  // fails part way (EFBIG, SIGXFSZ) with the old text already written over.
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    return EFBIG;
  }
  if (size == 0) return 0;
  for (;;) {
    // Blocks for the whole text, from the start, while the old text keeps
    // its length: the writes that follow then need no room of their own.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    break;
  }
  // A file system that reserves nothing (NFSv3, some FUSE ones): the text
  // goes over the old one only where the file's own blocks already hold it,
  // which a write in place fills without asking for room. Otherwise the run
  // fails with the old text whole, rather than take the chance of a full
  // disk part way; a failed run is one that make runs again, loudly.
  struct stat status;
  if (fstat(fd, &status) != 0) return errno;
  const std::uint64_t held = static_cast<std::uint64_t>(status.st_blocks) * 512;
  return held >= size ? 0 : EOPNOTSUPP;
}

int InPlaceFile::hold(const Fd& fd, struct stat& status) {
  int error = fstat(fd.get(), &status) == 0 ? 0 : errno;
  if (error == 0 && S_ISREG(status.st_mode)) {
    held_size_ = static_cast<std::uint64_t>(status.st_size);
    fd_ = Fd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!fd_) error = errno;
  }
  // Failing here, nothing is written yet, but the run that called for this
  // output fails, and what the file holds is the text of an older tree.
  // Emptying does nothing to what is no regular file. A text kept whole is
  // a dependency file, whose old text still matches the old output, which
  // this failed run leaves as it was: emptied, it would match nothing.
  if (error != 0 && !fallback_) empty_and_date_back(fd.get());
  return error;
}

int InPlaceFile::start_writing() {
  if (!fd_) return 0;
  if (fallback_) {
    // The fallback too must fit: it is what a failure from here on leaves.
    const std::uint64_t room = std::max<std::uint64_t>(whole_size_, fallback_->size());
    if (const int error = reserve_room(fd_.get(), room); error != 0) return error;
  }
  {
    InterruptsHeld held;
    writing_ = true;
    watch_ = fallback_ ? InterruptWatch::in_place(fd_.get(), fallback_->data(), fallback_->size(),
                                                  extent())
                       : InterruptWatch::in_place(fd_.get());
  }
  // A text kept whole goes over the old one from its start; end_text cuts
  // what is left of the old one.
  if (fallback_) return 0;
  return ftruncate(fd_.get(), 0) == 0 ? 0 : errno;
}

int InPlaceFile::end_text() {
  if (!fd_ || !fallback_ || !writing_) return 0;
  return ftruncate(fd_.get(), static_cast<off_t>(whole_size_)) == 0 ? 0 : errno;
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
  if (writing_ && fallback_) {
    put_fallback(fd_.get(), fallback_->data(), fallback_->size(), extent());
  } else if (writing_) {
    empty_and_date_back(fd_.get());
  }
  writing_ = false;
  release();
}

}  // namespace podwright
