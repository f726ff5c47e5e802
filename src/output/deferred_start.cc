#include "output/deferred_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "os/aligned_read.h"
#include "os/write_all.h"

namespace podwright {
namespace {

// Copies `count` bytes of `from` at `offset` to the end of what `to` holds:
// in the kernel where it can, else through a buffer. 0, or why not.
int copy_range(int from, std::uint64_t offset, std::uint64_t count, int to) {
  auto in = static_cast<loff_t>(offset);
  while (count > 0) {
    const ssize_t copied = copy_file_range(from, &in, to, nullptr, count, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied > 0) {
      count -= static_cast<std::uint64_t>(copied);
      continue;
    }
    if (copied == 0) return EIO;  // the existing file is shorter than it read
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;  // another file system, or none that copies: by hand
  }
  char buffer[1 << 16];
  while (count > 0) {
    const std::size_t want = count < sizeof buffer ? count : sizeof buffer;
    const ssize_t got = pread_file_data(from, buffer, want, static_cast<std::uint64_t>(in));
    if (got <= 0) return got < 0 ? errno : EIO;
    if (const int error = write_all(to, buffer, static_cast<std::size_t>(got)); error != 0) {
      return error;
    }
    in += got;
    count -= static_cast<std::uint64_t>(got);
  }
  return 0;
}

// Where the existing file's omitted line ends, read from its head a few
// KiB at a time up to kMaxHeld bytes: the line is near the top, and memory
// first touched costs (a page as much as hashing 100 KiB on some virtual
// machines). None when the file cannot be read, the line does not end in
// time, or there is no memory to read it into.
std::optional<std::size_t> existing_line_end(int fd, std::string_view line_start) {
  constexpr std::size_t kStep = 4096;
  try {
    std::string head;
    while (head.size() < DeferredStart::kMaxHeld) {
      const std::size_t have = head.size();
      head.resize(std::min(have + kStep, DeferredStart::kMaxHeld));
      const ssize_t got = pread_file_data(fd, head.data() + have, head.size() - have, have);
      if (got < 0) return std::nullopt;
      head.resize(have + static_cast<std::size_t>(got));
      if (const std::optional<std::size_t> end = omitted_line_end(head, line_start)) return end;
      if (got == 0) break;
    }
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::size_t> omitted_line_end(std::string_view text, std::string_view line_start) {
  if (line_start.empty()) return 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (text.substr(at).starts_with(line_start)) {
      if (end == std::string_view::npos) return std::nullopt;
      return end + 1;
    }
    if (end == std::string_view::npos) return std::nullopt;
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<DeferredStart> DeferredStart::over(Fd existing, TextComparison& comparison,
                                                 std::string_view line_start, Create create) {
  // The existing file's line must end where it can be found again, or the
  // bytes after it could not be told from the bytes before.
  const std::optional<std::size_t> end = existing_line_end(existing.get(), line_start);
  if (!end) return std::nullopt;
  return DeferredStart(std::move(existing), comparison, line_start, *end, std::move(create));
}

int DeferredStart::take(std::span<const char> piece) {
  // Inside a stream's write, where no exception may pass.
  try {
    if (!new_head_end_) held_.append(piece.data(), piece.size());
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
  comparison_->feed(piece);
  if (!new_head_end_ && comparison_->new_text_passes_whole()) {
    new_head_end_ = omitted_line_end(held_, line_start_);
    if (new_head_end_) held_.resize(*new_head_end_);
  }
  const bool held_too_long = !new_head_end_ && held_.size() > kMaxHeld;
  if (!comparison_->differs() && !held_too_long) {
    taken_ += piece.size();
    return kHeld;
  }
  Fd fd = start();
  return fd.release();
}

Fd DeferredStart::start() {
  started_ = true;
  Fd fd = create_();
  if (!fd) return fd;
  if (const int error = catch_up(fd.get()); error != 0) {
    fd.reset();
    errno = error;
  }
  return fd;
}

int DeferredStart::catch_up(int fd) const {
  if (!new_head_end_ || *new_head_end_ > taken_) {
    return write_all(fd, std::string_view(held_).substr(0, taken_));
  }
  if (const int error = write_all(fd, std::string_view(held_).substr(0, *new_head_end_));
      error != 0) {
    return error;
  }
  return copy_range(existing_.get(), existing_head_end_, taken_ - *new_head_end_, fd);
}

}  // namespace podwright
