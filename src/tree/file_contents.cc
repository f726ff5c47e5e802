#include "tree/file_contents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

bool read_exactly(int fd, unsigned char* buffer, std::uint64_t size) {
  std::uint64_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, buffer + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

FileBytes read_file_into(const char* path, const BufferSource& source, FinalLink link) {
  FileBytes result;
  const int no_follow = link == FinalLink::kRefuse ? O_NOFOLLOW : 0;
  FileDescriptor file(open(path, O_RDONLY | no_follow | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    result.status = ReadStatus::kCannotOpen;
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
    return result;
  }
  if (!read_exactly(file.get(), buffer, size)) {
    result.status = ReadStatus::kShortRead;
    return result;
  }
  result = {ReadStatus::kOk, buffer, size};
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
  if (read.status != ReadStatus::kOk) {
    result.data.reset();
    return result;
  }
  result.size = read.size;
  return result;
}

}  // namespace podwright
