#include "output/text_comparison.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "os/aligned_read.h"

namespace podwright {

void LineOmitter::feed(std::span<const char> piece, const Sink& sink) {
  std::size_t i = 0;
  while (i < piece.size()) {
    if (done_) {
      sink(piece.subspan(i));
      return;
    }
    const char* line_end =
        static_cast<const char*>(std::memchr(piece.data() + i, '\n', piece.size() - i));
    const std::size_t rest =
        line_end == nullptr ? piece.size() : static_cast<std::size_t>(line_end - piece.data()) + 1;
    if (omitting_) {
      i = rest;
      if (line_end != nullptr) {
        omitting_ = false;
        done_ = true;
      }
      continue;
    }
    if (at_line_start_) {
      while (i < piece.size() && held_.size() < line_start_.size() &&
             piece[i] == line_start_[held_.size()]) {
        held_.push_back(piece[i++]);
      }
      if (held_.size() == line_start_.size()) {
        held_.clear();
        omitting_ = true;
        continue;
      }
      if (i == piece.size()) return;  // undecided until the next piece
      if (!held_.empty()) sink(held_);
      held_.clear();
      at_line_start_ = false;
    }
    sink(piece.subspan(i, rest - i));
    i = rest;
    at_line_start_ = line_end != nullptr;
  }
}

void LineOmitter::finish(const Sink& sink) {
  if (!held_.empty() && !omitting_) sink(held_);
  held_.clear();
}

namespace {

// A page first touched costs as much as hashing 100 KiB on some virtual
// machines, and a read as much as copying 40: a report of a MiB or two is
// read in pieces of 64 KiB, a source of hundreds in pieces of a MiB.
std::size_t read_size_for(int fd) {
  constexpr std::size_t kSmall = std::size_t{64} << 10;
  constexpr std::size_t kLarge = std::size_t{1} << 20;
  struct stat status;
  if (fstat(fd, &status) != 0) return kSmall;  // the reads will say why
  return status.st_size > 16 * static_cast<off_t>(kLarge) ? kLarge : kSmall;
}

}  // namespace

TextComparison::TextComparison(Fd file, std::string_view line_start)
    : file_(std::move(file)),
      new_omitter_(line_start),
      existing_omitter_(line_start),
      read_size_(read_size_for(file_.get())),
      // Room to place each read where it lands in place.
      buffer_(aligned_bytes(read_size_ + kReadAlignment)) {
  // Without memory to compare in, the output is replaced, as it always was.
  if (!buffer_) differs_ = true;
}

// Both run inside a stream's write, where no exception may pass; out of
// memory, the texts count as different and the output is replaced.
void TextComparison::feed(std::span<const char> piece) {
  if (differs_) return;
  try {
    new_omitter_.feed(piece, [this](std::span<const char> kept) { compare(kept); });
  } catch (const std::bad_alloc&) {
    differs_ = true;
  }
}

bool TextComparison::same() {
  if (differs_) return false;
  try {
    new_omitter_.finish([this](std::span<const char> kept) { compare(kept); });
    const bool existing_ended = existing_bytes().empty();
    // A file without the line is not the same as a text with it.
    return !differs_ && existing_ended &&
           new_omitter_.passes_whole() == existing_omitter_.passes_whole();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void TextComparison::compare(std::span<const char> kept) {
  while (!differs_ && !kept.empty()) {
    std::span<const char> existing = existing_bytes();
    const std::size_t count = std::min(existing.size(), kept.size());
    if (count == 0 || std::memcmp(existing.data(), kept.data(), count) != 0) {
      differs_ = true;
      return;
    }
    consume(count);
    kept = kept.subspan(count);
  }
}

std::span<const char> TextComparison::existing_bytes() {
  for (;;) {
    if (kept_begin_ < kept_.size()) return std::span<const char>(kept_).subspan(kept_begin_);
    if (begin_ < end_) return {buffer() + begin_, end_ - begin_};
    if (at_end_) return {};
    const std::size_t at = landing_offset(buffer_.get(), read_offset_);
    const ssize_t got = read_file_data(file_.get(), buffer() + at, read_size_, read_offset_);
    kept_.clear();
    kept_begin_ = 0;
    // The lines up to the omitted one are copied while they are sifted; what
    // follows it in the same read is compared where it was read.
    auto keep = [this](std::span<const char> bytes) {
      const auto from = reinterpret_cast<std::uintptr_t>(bytes.data());
      const auto read_from = reinterpret_cast<std::uintptr_t>(buffer());
      if (existing_omitter_.passes_whole() && from >= read_from &&
          from + bytes.size() <= read_from + read_size_ + kReadAlignment) {
        begin_ = static_cast<std::size_t>(bytes.data() - buffer());
        end_ = begin_ + bytes.size();
        return;
      }
      kept_.append(bytes.data(), bytes.size());
    };
    if (got <= 0) {
      // A file that cannot be read to its end is taken as different.
      if (got < 0) differs_ = true;
      at_end_ = true;
      existing_omitter_.finish(keep);
      continue;
    }
    // Most of the file comes after the omitted line and is compared where
    // it was read; only the lines up to it are copied while they are sifted.
    read_offset_ += static_cast<std::uint64_t>(got);
    if (existing_omitter_.passes_whole()) {
      begin_ = at;
      end_ = at + static_cast<std::size_t>(got);
    } else {
      existing_omitter_.feed({buffer() + at, static_cast<std::size_t>(got)}, keep);
    }
  }
}

void TextComparison::consume(std::size_t count) {
  if (kept_begin_ < kept_.size()) {
    kept_begin_ += count;
  } else {
    begin_ += count;
  }
}

}  // namespace podwright
