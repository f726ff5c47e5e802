// The text of the payload arena: each capsule's bytes as C initialisers,
// sixteen to a line, each line indented four spaces:
//
//       0x89, 0x4C, 0x46, 0x42, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
//       0x10, 0x08, 0x02,
//
// Every entry keeps its comma, the last of a line included; a capsule's last
// line may be shorter. This is about 6.25 output bytes per payload byte, the
// bulk of the generated file, so it is formatted through a table.
#pragma once

#include <cstddef>
#include <span>

namespace podwright {

inline constexpr std::size_t kArenaBytesPerLine = 16;

// Text size of `count` bytes of one capsule: 6 bytes per entry plus the
// four-space indent per line.
constexpr std::size_t arena_text_size(std::size_t count) {
  return count * 6 + (count + kArenaBytesPerLine - 1) / kArenaBytesPerLine * 4;
}

// Writes the lines for `bytes`, which start a line of their capsule, to
// `out`; returns the end of the text. `out` must have room for
// arena_text_size(bytes.size()) + 2 bytes (entries are stored eight bytes
// at a time).
char* format_arena_lines(std::span<const unsigned char> bytes, char* out);

}  // namespace podwright
