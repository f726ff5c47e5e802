// Lines and block headers of a block file, shared by the validator and the
// manifest so that both read a file the same way.
//
// A line runs up to the next line feed or the end of the contents; a final
// line feed opens no further line. Its length excludes the line feed and one
// trailing carriage return. A block header is a line longer than six bytes
// that begins "Block "; its number is read from the rest of that line only:
//
//   "Block 4096\r\n"   header, block 4096
//   "Block +12 x\n"    header, block 12
//   "Block  \n4096\n"  header, block 0 (no digit on its own line)
//   "Block \n"         no header: only six bytes
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace podwright {

struct BlockLine {
  std::span<const unsigned char> text;  // without line feed and one trailing CR
  bool terminated;                      // ended by a line feed
};

// Calls visit(const BlockLine&) for every line of the contents, in order.
template <typename Visit>
void for_each_line(std::span<const unsigned char> contents, Visit&& visit) {
  const unsigned char* pos = contents.data();
  const unsigned char* const end = pos + contents.size();
  while (pos < end) {
    auto* feed = static_cast<const unsigned char*>(std::memchr(pos, '\n', end - pos));
    const unsigned char* stop = feed ? feed : end;
    std::size_t length = stop - pos;
    if (length > 0 && pos[length - 1] == '\r') --length;
    visit(BlockLine{{pos, length}, feed != nullptr});
    pos = feed ? feed + 1 : end;
  }
}

// Base-10 number in the manner of strtol (leading white space, optional
// sign, digits; no digit reads as 0), bounded by `text` and saturating at the
// signed 32-bit limits instead of wrapping.
std::int32_t parse_block_number(std::span<const unsigned char> text);

// The block number when `line` is a block header. Inline because it runs on
// every line of every block file.
inline std::optional<std::int32_t> block_header_number(std::span<const unsigned char> line) {
  constexpr unsigned char kPrefix[] = {'B', 'l', 'o', 'c', 'k', ' '};
  if (line.size() <= sizeof kPrefix || line[0] != 'B' ||
      std::memcmp(line.data(), kPrefix, sizeof kPrefix) != 0) {
    return std::nullopt;
  }
  return parse_block_number(line.subspan(sizeof kPrefix));
}

}  // namespace podwright
