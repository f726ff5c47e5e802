/*
 * Formats payload bytes as lines of one C string literal, each byte a lower-case \x escape copied
 * from a table built at compile time. format_string_arena_lines cuts the input into whole lines of
 * kStringArenaBytesPerLine bytes and one shorter last line, and format_line writes each as indent,
 * quote, escapes, quote and line feed.
 */
#include "build/string_arena_text.h"

#include <array>
#include <cstring>

namespace podwright {
namespace {

using Escape = std::array<char, 4>;

constexpr std::array<Escape, 256> make_escapes() {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<Escape, 256> escapes{};
  for (int value = 0; value < 256; ++value) {
    escapes[value] = {'\\', 'x', kDigits[value >> 4], kDigits[value & 15]};
  }
  return escapes;
}

constexpr std::array<Escape, 256> kEscapes = make_escapes();

char* format_line(const unsigned char* bytes, std::size_t count, char* out) {
  std::memcpy(out, "    \"", 5);
  out += 5;
  // An escape is exactly four bytes, so each store ends where the next begins and nothing is
  // written past the text.
  for (std::size_t i = 0; i < count; ++i, out += sizeof(Escape)) {
    std::memcpy(out, kEscapes[bytes[i]].data(), sizeof(Escape));
  }
  // One byte gives 5 + 4 + 2 = 11 bytes, as string_arena_text_size(1) = 4 + 7 says.
  std::memcpy(out, "\"\n", 2);
  return out + 2;
}

}  // namespace

char* format_string_arena_lines(std::span<const unsigned char> bytes, char* out) {
  const unsigned char* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= kStringArenaBytesPerLine;
       left -= kStringArenaBytesPerLine, p += kStringArenaBytesPerLine) {
    out = format_line(p, kStringArenaBytesPerLine, out);
  }
  // Empty input writes nothing and returns `out`.
  if (left > 0) out = format_line(p, left, out);
  return out;
}

}  // namespace podwright
