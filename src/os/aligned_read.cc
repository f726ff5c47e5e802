#include "os/aligned_read.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace podwright {
namespace {

// As large as the tool's usual read piece, so a bounced read costs no more
// system calls than one in place.
constexpr std::size_t kBounceSize = std::size_t{64} << 10;

// One per thread: the arena spool reads back in a thread of its own. Null
// when there was no memory for it; reads then go in place.
unsigned char* bounce_buffer() {
  thread_local AlignedBytes bounce = aligned_bytes(kBounceSize);
  return bounce.get();
}

// Reads through the bounce buffer, one piece at a time, each copied on.
// `positioned` picks pread at `file_offset` over read.
ssize_t bounced(int fd, unsigned char* bounce, unsigned char* destination, std::size_t size,
                std::uint64_t file_offset, bool positioned) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = size - done < kBounceSize ? size - done : kBounceSize;
    const ssize_t got = positioned ? pread(fd, bounce, want, static_cast<off_t>(file_offset + done))
                                   : read(fd, bounce, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    std::memcpy(destination + done, bounce, static_cast<std::size_t>(got));
    done += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < want) break;  // the end of the file
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t read_file_data(int fd, void* destination, std::size_t size, std::uint64_t file_offset) {
  if (!lands_in_place(destination, file_offset, size)) {
    if (unsigned char* bounce = bounce_buffer()) {
      return bounced(fd, bounce, static_cast<unsigned char*>(destination), size, file_offset,
                     false);
    }
  }
  for (;;) {
    const ssize_t got = read(fd, destination, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t pread_file_data(int fd, void* destination, std::size_t size, std::uint64_t file_offset) {
  if (!lands_in_place(destination, file_offset, size)) {
    if (unsigned char* bounce = bounce_buffer()) {
      return bounced(fd, bounce, static_cast<unsigned char*>(destination), size, file_offset, true);
    }
  }
  for (;;) {
    const ssize_t got = pread(fd, destination, size, static_cast<off_t>(file_offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

void AlignedFree::operator()(unsigned char* bytes) const { std::free(bytes); }

AlignedBytes aligned_bytes(std::size_t size) {
  void* bytes = nullptr;
  if (posix_memalign(&bytes, kReadAlignment, size == 0 ? 1 : size) != 0) return nullptr;
  return AlignedBytes(static_cast<unsigned char*>(bytes));
}

}  // namespace podwright
