#include "tree/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "os/aligned_read.h"
#include "os/fd.h"

namespace podwright {
namespace {

// Reads until `size` bytes or the end of the file; the bytes read, with
// `error` set when a read failed.
std::uint64_t read_up_to(int fd, unsigned char* buffer, std::uint64_t size, int& error) {
  std::uint64_t done = 0;
  while (done < size) {
    ssize_t got = read_file_data(fd, buffer + done, size - done, done);
    if (got < 0) error = errno;
    if (got <= 0) break;
    done += static_cast<std::uint64_t>(got);
  }
  return done;
}

// Reads exactly `size` bytes in pieces through `take` (see PieceTaker): 0, or
// why fewer arrived. `buffer` holds `size` bytes, which is always enough: what
// is kept plus what is still to come never exceeds the file. With `slack`
// (kReadAlignment - 1 more bytes in the buffer) the window is placed so that
// every read lands in place (see os/aligned_read.h), the kept bytes moved
// there rather than to the buffer's start.
int read_exactly(int fd, unsigned char* buffer, std::uint64_t size, std::uint64_t piece_size,
                 const PieceTaker& take, bool slack) {
  auto place = [&](std::uint64_t file_offset) {
    return slack ? buffer + landing_offset(buffer, file_offset) : buffer;
  };
  std::uint64_t done = 0;  // bytes of the file read
  std::uint64_t kept = 0;  // bytes at the start of the window that `take` kept
  unsigned char* window = place(0);
  while (done < size) {
    const std::uint64_t want = size - done < piece_size ? size - done : piece_size;
    ssize_t got = read_file_data(fd, window + kept, want, done);
    if (got < 0) return errno;
    // The file ended early: it shrank after it was measured.
    if (got == 0) return ENODATA;
    done += static_cast<std::uint64_t>(got);
    kept += static_cast<std::uint64_t>(got);
    const std::size_t used = take({window, kept}, static_cast<std::size_t>(got), done == size);
    if (used == 0) continue;
    kept -= used;
    unsigned char* const next = place(done - kept);
    if (kept > 0) std::memmove(next, window + used, kept);
    window = next;
  }
  return 0;
}

// Why an open file is no regular file (it was swapped after the walk).
int not_regular_reason(const struct stat& status) {
  return S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
}

// Opens, measures and reads the file through `take`; for kOk, `data` is
// the buffer from `source`.
FileBytes read_measured(const char* path, const BufferSource& source, std::uint64_t piece_size,
                        const PieceTaker& take, bool slack, FinalLink link) {
  FileBytes result;
  OpenedFile file = open_measured(path, link);
  if (file.status != ReadStatus::kOk) {
    result.status = file.status;
    result.error = file.error;
    return result;
  }
  unsigned char* buffer = source(file.size + (slack ? kReadAlignment - 1 : 0));
  if (buffer == nullptr) {
    result.status = ReadStatus::kOutOfMemory;
    result.error = ENOMEM;
    return result;
  }
  if (int error = read_exactly(file.fd.get(), buffer, file.size, piece_size, take, slack);
      error != 0) {
    result.status = ReadStatus::kShortRead;
    result.error = error;
    return result;
  }
  result = {ReadStatus::kOk, 0, buffer, file.size};
  return result;
}

}  // namespace

OpenedFile open_measured(const char* path, FinalLink link) {
  OpenedFile result;
  const int no_follow = link == FinalLink::kRefuse ? O_NOFOLLOW : 0;
  Fd file(open(path, O_RDONLY | no_follow | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (!file || fstat(file.get(), &status) != 0) {
    result.error = errno;
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.error = not_regular_reason(status);
    return result;
  }
  if (status.st_size <= 0) {
    result.status = ReadStatus::kEmpty;
    return result;
  }
  result.status = ReadStatus::kOk;
  result.fd = std::move(file);
  result.size = static_cast<std::uint64_t>(status.st_size);
  return result;
}

unsigned char* reused_file_buffer(std::uint64_t size) {
  static AlignedBytes buffer;
  static std::uint64_t capacity = 0;
  if (size > capacity) {
    buffer.reset();  // never both at once
    capacity = 0;
    if (size > SIZE_MAX) return nullptr;
    buffer = aligned_bytes(static_cast<std::size_t>(size));
    if (buffer == nullptr) return nullptr;
    capacity = size;
  }
  return buffer.get();
}

FileBytes read_file_into(const char* path, const BufferSource& source, FinalLink link) {
  // One piece of the whole file, all of it kept.
  return read_measured(
      path, source, UINT64_MAX, [](std::span<const unsigned char>, std::size_t, bool) { return 0; },
      false, link);
}

FileBytes read_file_in_pieces(const char* path, const BufferSource& source,
                              std::uint64_t piece_size, const PieceTaker& take, FinalLink link) {
  FileBytes result = read_measured(path, source, piece_size, take, true, link);
  result.data = nullptr;
  return result;
}

FileContents read_whole_file(const char* path, FinalLink link) {
  FileContents result;
  FileBytes read = read_file_into(
      path,
      [&](std::uint64_t size) {
        // Left uninitialised on purpose: the read fills every byte.
        result.data = aligned_bytes(size);
        return result.data.get();
      },
      link);
  result.status = read.status;
  result.error = read.error;
  if (read.status != ReadStatus::kOk) {
    result.data.reset();
    return result;
  }
  result.size = read.size;
  return result;
}

std::optional<std::string> read_file_head(const char* path, std::size_t size) {
  Fd file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string head(size, '\0');
  int error = 0;
  head.resize(read_up_to(file.get(), reinterpret_cast<unsigned char*>(head.data()), size, error));
  if (error != 0) return std::nullopt;
  return head;
}

}  // namespace podwright
