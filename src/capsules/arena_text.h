// The text of the payload arena: each capsule's bytes, sixteen to a line,
// each line indented four spaces (left out below), in one of two forms.
//
// As C initialisers (the byte list), every entry keeping its comma:
//
// 0x89, 0x4C, 0x46, 0x42, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10,
// 0x08, 0x02,
//
// As lines of one string literal (the string form), every byte a lower-case
// two-digit \x escape, so that no byte can end an escape early, form a
// trigraph or end the literal:
//
// "\x89\x4c\x46\x42\x0d\x0a\x1a\x0a\x00\x00\x00\x10\x00\x00\x00\x10"
// "\x08\x02"
//
// A capsule's last line may be shorter. This text is the bulk of the
// generated file (6.25 or 4.4 output bytes per payload byte), so it is
// formatted through a table of entries, and whole lines of initialisers
// with byte shuffles where the processor has them (SSSE3).
#pragma once

#include <cstddef>
#include <span>

namespace podwright {

inline constexpr std::size_t kArenaBytesPerLine = 16;

// Text size of `count` bytes of one capsule as initialisers: 6 bytes per
// entry plus the four-space indent per line.
constexpr std::size_t arena_text_size(std::size_t count) {
  return count * 6 + (count + kArenaBytesPerLine - 1) / kArenaBytesPerLine * 4;
}

// Text size of `count` bytes of one capsule as string lines: 4 bytes per
// escape plus the indent, the two quotes and the line feed per line.
constexpr std::size_t string_arena_text_size(std::size_t count) {
  return count * 4 + (count + kArenaBytesPerLine - 1) / kArenaBytesPerLine * 7;
}

// Each writes the lines for `bytes`, which start a line of their capsule, to
// `out` and returns the end of the text.

// `out` must have room for arena_text_size(bytes.size()) + 2 bytes (entries
// are stored eight bytes at a time).
char* format_arena_lines(std::span<const unsigned char> bytes, char* out);

// `out` must have room for string_arena_text_size(bytes.size()) bytes.
char* format_string_arena_lines(std::span<const unsigned char> bytes, char* out);

}  // namespace podwright
