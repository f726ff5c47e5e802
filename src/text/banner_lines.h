// Reading a banner's format string: how its first lines and the line that
// shows a value begin, as constants that a run compares files against
// (an earlier output of ours opens with the first lines; the time line is
// left out when an unchanged output is kept).
#pragma once

#include <cstddef>
#include <string_view>

namespace podwright {

// The first `count` lines of `text`, line feeds included. A plain loop, since
// gcc's sanitizer builds cannot evaluate the library's find in a constant.
constexpr std::string_view first_lines_of(std::string_view text, int count) {
  std::size_t end = 0;
  while (count > 0 && end < text.size()) {
    if (text[end++] == '\n') --count;
  }
  return text.substr(0, end);
}

// The start of the line of `format` that holds its first conversion, up to
// that "%": how a banner's line that shows a value begins.
constexpr std::string_view line_start_before_first_field(std::string_view format) {
  std::size_t field = 0;
  while (field < format.size() && format[field] != '%') ++field;
  std::size_t start = field;
  while (start > 0 && format[start - 1] != '\n') --start;
  return format.substr(start, field - start);
}

}  // namespace podwright
