#include "text/message.h"

#include <cstdarg>
#include <cstring>

#include "text/output_buffer.h"

namespace podwright {
namespace {

// One vfprintf for the whole line: standard error is unbuffered, and glibc
// then writes each call's output at once, so a message from another job of
// a parallel build cannot land between the prefix and the text. Building
// the line's format needs no allocation, as messages are also written after
// memory ran out.
__attribute__((format(printf, 3, 0))) void print_line(std::FILE* stream, const char* prefix,
                                                      const char* format, va_list args) {
  char line_format[512];
  const int length = std::snprintf(line_format, sizeof line_format, "%s%s\n", prefix, format);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof line_format) {
    std::vfprintf(stream, line_format, args);
    return;
  }
  // No message's format comes near the room above; should one, its bytes
  // are still the same, only in three writes.
  flockfile(stream);
  std::fputs(prefix, stream);
  std::vfprintf(stream, format, args);
  std::fputc('\n', stream);
  funlockfile(stream);
}

// The same into a buffer, as one piece.
__attribute__((format(printf, 3, 0))) void append_line(OutputBuffer& out, const char* prefix,
                                                       const char* format, va_list args) {
  char line_format[512];
  const int length = std::snprintf(line_format, sizeof line_format, "%s%s\n", prefix, format);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof line_format) {
    out.vappendf(line_format, args);
    return;
  }
  out.append(prefix);
  out.vappendf(format, args);
  out.append("\n");
}

}  // namespace

void print_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(stderr, kErrorPrefix, format, args);
  va_end(args);
}

void print_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(stderr, kWarningPrefix, format, args);
  va_end(args);
}

void print_error_to(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(stream, kErrorPrefix, format, args);
  va_end(args);
}

void print_warning_to(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  print_line(stream, kWarningPrefix, format, args);
  va_end(args);
}

void vprint_error_to(std::FILE* stream, const char* format, va_list args) {
  print_line(stream, kErrorPrefix, format, args);
}

void print_warning_to(OutputBuffer& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_line(out, kWarningPrefix, format, args);
  va_end(args);
}

void vprint_error_to(OutputBuffer& out, const char* format, va_list args) {
  append_line(out, kErrorPrefix, format, args);
}

void ProgressLines::print_progress(const char* format, ...) const {
  if (!shown_) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace podwright
