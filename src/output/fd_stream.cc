#include "output/fd_stream.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <span>

#include "os/write_all.h"
#include "output/deferred_start.h"
#include "output/text_comparison.h"

namespace podwright {
namespace {

struct Cookie {
  int fd;
  Descriptor ownership;
  int* error;
  TextComparison* comparison;
  DeferredStart* deferred = nullptr;  // while it holds the bytes back, fd is -1

  void note(int reason) {
    if (*error == 0) *error = reason;
  }
};

ssize_t write_to_target(void* cookie, const char* data, std::size_t size) {
  auto* target = static_cast<Cookie*>(cookie);
  if (target->deferred != nullptr && target->fd < 0) {
    const int fd = target->deferred->take({data, size});
    if (fd == DeferredStart::kHeld) return static_cast<ssize_t>(size);
    if (fd < 0) {
      target->note(errno);
      return 0;
    }
    target->fd = fd;
    target->ownership = Descriptor::kOwned;
  } else if (target->comparison != nullptr) {
    target->comparison->feed({data, size});
  }
  if (target->ownership == Descriptor::kNone) return static_cast<ssize_t>(size);
  // After a failure nothing more goes to the file: a file written in place
  // whose room could not be reserved keeps its old text.
  if (*target->error != 0) return 0;
  if (const int error = write_all(target->fd, data, size); error != 0) {
    target->note(error);
    return 0;  // stdio's sign of a failed write
  }
  return static_cast<ssize_t>(size);
}

int close_cookie(void* cookie) {
  auto* target = static_cast<Cookie*>(cookie);
  int result = 0;
  if (target->ownership == Descriptor::kOwned && target->fd >= 0 && close(target->fd) != 0) {
    target->note(errno);
    result = EOF;
  }
  delete target;
  return result;
}

// The stream over `cookie`, which it deletes when closed; nullptr (errno
// set) when either cannot be made.
std::FILE* open_cookie_stream(Cookie* cookie) {
  if (cookie == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  cookie_io_functions_t functions{};
  functions.write = write_to_target;
  functions.close = close_cookie;
  std::FILE* stream = fopencookie(cookie, "w", functions);
  if (stream == nullptr) delete cookie;
  return stream;
}

}  // namespace

std::FILE* open_deferred_stream(DeferredStart& deferred, int* error, TextComparison* comparison) {
  return open_cookie_stream(new (std::nothrow)
                                Cookie{-1, Descriptor::kNone, error, comparison, &deferred});
}

std::FILE* open_fd_stream(int fd, Descriptor ownership, int* error, TextComparison* comparison) {
  return open_cookie_stream(new (std::nothrow) Cookie{fd, ownership, error, comparison});
}

}  // namespace podwright
