// The text of the payload arena in its string form: each capsule's bytes as
// lines of one string literal, sixteen bytes to a line, every byte a
// lower-case two-digit \x escape:
//
//       "\x89\x4c\x46\x42\x0d\x0a\x1a\x0a\x00\x00\x00\x10\x00\x00\x00\x10"
//       "\x08\x02"
//
// Adjacent literals join into one, so the compiler reads the whole arena as
// a single string, which it parses far faster than a list of integer
// initialisers. Every byte is escaped, so no byte can end an escape early,
// form a trigraph or end the literal; sixteen bytes keep a line under eighty
// columns.
#pragma once

#include <cstddef>
#include <span>

namespace podwright {

inline constexpr std::size_t kStringArenaBytesPerLine = 16;

// Text size of `count` bytes of one capsule: 4 bytes per escape plus the
// indent, the two quotes and the line feed per line.
constexpr std::size_t string_arena_text_size(std::size_t count) {
  return count * 4 + (count + kStringArenaBytesPerLine - 1) / kStringArenaBytesPerLine * 7;
}

// Writes the lines for `bytes`, which start a line of their capsule, to
// `out` and returns the end of the text; `out` must have room for
// string_arena_text_size(bytes.size()) bytes.
char* format_string_arena_lines(std::span<const unsigned char> bytes, char* out);

}  // namespace podwright
