// A second, deliberately plain reading of block files for the fuzz targets to
// compare the tool against: byte-by-byte line cutting and the C library's
// strtoll for block numbers, sharing no code with src/blocks/block_lines.h.
//
// The rule it encodes: a line ends at a line feed or at the end of the
// contents (a final line feed opens no further line) and loses one trailing
// carriage return; a header is a line longer than six bytes that begins
// "Block "; its number is the strtol base-10 reading of the rest of that line,
// saturated to the signed 32-bit limits.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace podwright::fuzz {

// Stops the run so libFuzzer saves the input as a crash artifact.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct RefLine {
  std::string text;  // without the line feed and one trailing CR
  bool terminated;
};

inline std::vector<RefLine> reference_lines(const std::uint8_t* data, std::size_t size) {
  std::vector<RefLine> lines;
  std::string current;
  bool open = false;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.push_back({current, true});
      current.clear();
      open = false;
    } else {
      current += static_cast<char>(data[i]);
      open = true;
    }
  }
  if (open) lines.push_back({current, false});
  for (RefLine& line : lines) {
    if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  }
  return lines;
}

inline std::optional<std::int32_t> reference_header_number(const std::string& line) {
  if (line.size() <= 6 || line.compare(0, 6, "Block ") != 0) return std::nullopt;
  // c_str() ends the parse at an embedded zero byte, where the tool's own
  // reader stops too: a zero byte is neither white space, sign nor digit.
  std::string rest = line.substr(6);
  long long value = std::strtoll(rest.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace podwright::fuzz
