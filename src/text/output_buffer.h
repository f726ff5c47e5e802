// A large in-memory buffer in front of a stdio stream, so the generated
// source leaves the process in big writes instead of one call per value.
// Write errors stay sticky on the stream; the caller checks them once when
// it closes the file.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string_view>

namespace podwright {

class OutputBuffer {
 public:
  static constexpr std::size_t kCapacity = std::size_t{1} << 20;

  explicit OutputBuffer(std::FILE* out);
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Pieces of any length; one larger than the buffer goes to the stream
  // on its own after what the buffer held.
  void append(std::string_view text);
  __attribute__((format(printf, 2, 3))) void appendf(const char* format, ...);

  char* tail() { return data_.get() + used_; }
  void commit(std::size_t bytes) { used_ += bytes; }
  std::size_t room() const { return kCapacity - used_; }

  void flush();

 private:
  __attribute__((format(printf, 3, 0))) void append_long(std::size_t length, const char* format,
                                                         va_list args);

  std::FILE* out_;
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
};

}  // namespace podwright
