#include "tree/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace podwright {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `size` bytes or the end of the file, at most `piece_size` at a
// time, telling `progress` (when given) after each read; the bytes read, with
// `error` set when a read failed.
std::uint64_t read_up_to(int fd, unsigned char* buffer, std::uint64_t size, int& error,
                         std::uint64_t piece_size = UINT64_MAX,
                         const ReadProgress* progress = nullptr) {
  std::uint64_t done = 0;
  while (done < size) {
    const std::uint64_t want = size - done < piece_size ? size - done : piece_size;
    ssize_t got = read(fd, buffer + done, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) error = errno;
    if (got <= 0) break;
    done += static_cast<std::uint64_t>(got);
    if (progress != nullptr) (*progress)({buffer, done});
  }
  return done;
}

// 0, or why fewer than `size` bytes arrived.
int read_exactly(int fd, unsigned char* buffer, std::uint64_t size, std::uint64_t piece_size,
                 const ReadProgress* progress) {
  int error = 0;
  const std::uint64_t got = read_up_to(fd, buffer, size, error, piece_size, progress);
  if (error != 0) return error;
  // The file ended early: it shrank after it was measured.
  return got < size ? ENODATA : 0;
}

// Why an open file is no regular file (it was swapped after the walk).
int not_regular_reason(const struct stat& status) {
  return S_ISDIR(status.st_mode) ? EISDIR : ENXIO;
}

}  // namespace

FileBytes read_file_into(const char* path, const BufferSource& source, FinalLink link) {
  return read_file_in_pieces(path, source, UINT64_MAX, nullptr, link);
}

FileBytes read_file_in_pieces(const char* path, const BufferSource& source,
                              std::uint64_t piece_size, const ReadProgress& progress,
                              FinalLink link) {
  FileBytes result;
  const int no_follow = link == FinalLink::kRefuse ? O_NOFOLLOW : 0;
  FileDescriptor file(open(path, O_RDONLY | no_follow | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0) {
    result.status = ReadStatus::kCannotOpen;
    result.error = errno;
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.status = ReadStatus::kCannotOpen;
    result.error = not_regular_reason(status);
    return result;
  }
  if (status.st_size <= 0) {
    result.status = ReadStatus::kEmpty;
    return result;
  }
  const auto size = static_cast<std::uint64_t>(status.st_size);
  unsigned char* buffer = source(size);
  if (buffer == nullptr) {
    result.status = ReadStatus::kOutOfMemory;
    result.error = ENOMEM;
    return result;
  }
  if (int error =
          read_exactly(file.get(), buffer, size, piece_size, progress ? &progress : nullptr);
      error != 0) {
    result.status = ReadStatus::kShortRead;
    result.error = error;
    return result;
  }
  result = {ReadStatus::kOk, 0, buffer, size};
  return result;
}

FileContents read_whole_file(const char* path, FinalLink link) {
  FileContents result;
  FileBytes read = read_file_into(
      path,
      [&](std::uint64_t size) {
        // Left uninitialised on purpose: the read fills every byte.
        result.data.reset(new (std::nothrow) unsigned char[size]);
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
  FileDescriptor file(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::string head(size, '\0');
  int error = 0;
  head.resize(read_up_to(file.get(), reinterpret_cast<unsigned char*>(head.data()), size, error));
  if (error != 0) return std::nullopt;
  return head;
}

}  // namespace podwright
