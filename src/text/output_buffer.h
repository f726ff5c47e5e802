// The one buffered writer of generated text: the capsule source and the
// manifest report are put together in memory and leave the process in large
// writes, instead of one stdio call per value, which cost a good part of a
// whole run's time. A writer that wants its text out at points of its own
// (after each file of a report, say) calls flush() there; the buffer hands
// its text on by itself only when it is full, and when it goes away.
//
// Write errors stay sticky on the stream; the caller checks them once when
// it closes the file.
//
// Each piece reaches the stream whole, in one write with the pieces around
// it, never split across two: a buffer that holds whole lines writes whole
// lines, which is what lets lint gather a file's report in a smaller one.
#pragma once

#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace podwright {

class OutputBuffer {
 public:
  // The generated source's: large, so that a big arena is written in few
  // calls.
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  explicit OutputBuffer(std::FILE* out, std::size_t capacity = kCapacity);
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Pieces of any length; one larger than the buffer goes to the stream
  // on its own after what the buffer held. Inline for the common piece
  // that fits: a report appends a few short pieces per row.
  void append(std::string_view text) {
    if (text.size() <= room()) {
      std::memcpy(tail(), text.data(), text.size());
      used_ += text.size();
      return;
    }
    append_past_room(text);
  }
  __attribute__((format(printf, 2, 3))) void appendf(const char* format, ...);
  __attribute__((format(printf, 2, 0))) void vappendf(const char* format, va_list args);
  // As "%" PRId64 writes it.
  void append_decimal(std::int64_t number) {
    if (room() >= kLongestDecimal) {
      commit(write_decimal(number, tail()));
      return;
    }
    append_decimal_past_room(number);
  }
  // The longest text append_decimal writes: "-9223372036854775808".
  static constexpr std::size_t kLongestDecimal = 20;
  // Writes `number` as append_decimal does at `out`, which has room for
  // kLongestDecimal bytes; returns how many it wrote.
  static std::size_t write_decimal(std::int64_t number, char* out) {
    return static_cast<std::size_t>(std::to_chars(out, out + kLongestDecimal, number).ptr - out);
  }
  // As "0x%016" PRIx64 writes it: 0x and 16 lower-case hexadecimal digits.
  void append_hex64(std::uint64_t value);

  // For a formatter that writes into the buffer itself: at most room() bytes
  // at tail(), then commit() of what it wrote.
  char* tail() { return data_.get() + used_; }
  void commit(std::size_t bytes) { used_ += bytes; }
  std::size_t room() const { return capacity_ - used_; }
  std::size_t capacity() const { return capacity_; }

  void flush();
  // Drops what is held, unwritten.
  void discard() { used_ = 0; }
  // Bytes handed to the stream so far, so a caller can tell whether what it
  // appended is still held.
  std::uint64_t written() const { return written_; }

 private:
  void append_past_room(std::string_view text);
  void append_decimal_past_room(std::int64_t number);
  __attribute__((format(printf, 3, 0))) void append_long(std::size_t length, const char* format,
                                                         va_list args);

  std::FILE* out_;
  std::size_t capacity_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

}  // namespace podwright
