/*
 * Loops write and pwrite over the rest of a buffer until every byte is out, retrying after a
 * signal interrupt and returning any other failure's errno.
 */
#include "os/write_all.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace podwright {

int write_all(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = write(fd, bytes + done, size - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error would otherwise repeat forever, so it ends as
    // EIO.
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

int pwrite_all(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  for (std::size_t done = 0; done < size;) {
    // Each retry writes at offset plus done, as pwrite leaves the descriptor's offset alone.
    const ssize_t wrote = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return wrote < 0 ? errno : EIO;
    done += static_cast<std::size_t>(wrote);
  }
  return 0;
}

}  // namespace podwright
