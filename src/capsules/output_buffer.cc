/*
 * Gathers text in a kCapacity-byte heap buffer and writes it to the FILE when it would overflow,
 * on flush, or on destruction.
 */
#include "capsules/output_buffer.h"

#include <cstdarg>
#include <cstring>

namespace podwright {

OutputBuffer::OutputBuffer(std::FILE* out) : out_(out), data_(new char[kCapacity]) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::flush() {
  if (used_ > 0) std::fwrite(data_.get(), 1, used_, out_);
  used_ = 0;
}

void OutputBuffer::append(std::string_view text) {
  if (text.size() > room()) {
    flush();
    // Flushing first keeps the output in order; text too long even for an empty buffer then goes
    // straight to the file.
    if (text.size() > kCapacity) {
      std::fwrite(text.data(), 1, text.size(), out_);
      return;
    }
  }
  std::memcpy(tail(), text.data(), text.size());
  used_ += text.size();
}

void OutputBuffer::appendf(const char* format, ...) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(tail(), room(), format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the length without the terminator, so a length equal to room() was cut
    // short and counts as not fitting.
    if (static_cast<std::size_t>(length) < room()) {
      used_ += static_cast<std::size_t>(length);
      return;
    }
    flush();  // did not fit: retry once into the emptied buffer
  }
}

}  // namespace podwright
