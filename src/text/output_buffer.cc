/*
 * Moves appended text into the fixed buffer and on to the stream: a piece that fits goes in at
 * tail(), one that does not first flushes what is held, and one larger than the whole buffer then
 * goes straight out, so pieces keep their order and none is split.
 */
#include "text/output_buffer.h"

#include <cstdarg>
#include <cstring>
#include <iterator>

namespace podwright {

OutputBuffer::OutputBuffer(std::FILE* out, std::size_t capacity)
    : out_(out), capacity_(capacity), data_(new char[capacity]) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::flush() {
  if (used_ > 0) std::fwrite(data_.get(), 1, used_, out_);
  written_ += used_;
  used_ = 0;
}

void OutputBuffer::append_past_room(std::string_view text) {
  flush();
  if (text.size() > capacity_) {
    std::fwrite(text.data(), 1, text.size(), out_);
    written_ += text.size();
    return;
  }
  std::memcpy(tail(), text.data(), text.size());
  used_ += text.size();
}

void OutputBuffer::appendf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vappendf(format, args);
  va_end(args);
}

void OutputBuffer::vappendf(const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up args; the copy lets append_long format the same arguments again.
  va_copy(again, args);
  const int length = std::vsnprintf(tail(), room(), format, args);
  // vsnprintf returns the full length, which must stay below room() for the terminating zero to
  // fit too: with room 10, a 10-byte text is cut and goes to append_long.
  if (length >= 0 && static_cast<std::size_t>(length) < room()) {
    used_ += static_cast<std::size_t>(length);
  } else if (length >= 0) {
    append_long(static_cast<std::size_t>(length), format, again);
  }
  va_end(again);
}

void OutputBuffer::append_decimal_past_room(std::int64_t number) {
  char text[kLongestDecimal];
  append({text, write_decimal(number, text)});
}

void OutputBuffer::append_hex64(std::uint64_t value) {
  char text[18] = {'0', 'x'};
  for (int i = 17; i >= 2; --i, value >>= 4) text[i] = "0123456789abcdef"[value & 0xF];
  append({text, sizeof text});
}

// A piece that did not fit the room left: formatted again into the emptied
// buffer, or, when it is larger than the whole buffer, into one of its own
// size that goes straight to the stream.
void OutputBuffer::append_long(std::size_t length, const char* format, va_list args) {
  flush();
  // After the flush room() equals capacity_, so a length below it fits together with its zero.
  if (length < capacity_) {
    std::vsnprintf(tail(), room(), format, args);
    used_ += length;
    return;
  }
  std::unique_ptr<char[]> piece(new char[length + 1]);
  std::vsnprintf(piece.get(), length + 1, format, args);
  std::fwrite(piece.get(), 1, length, out_);
  written_ += length;
}

}  // namespace podwright
