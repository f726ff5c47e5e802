#include "build/arena_text.h"

#include <array>
#include <cstring>

namespace podwright {
namespace {

using Entry = std::array<char, 8>;

// "0xAB, " for every byte value, padded to eight bytes so one store writes it.
constexpr std::array<Entry, 256> make_entries() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<Entry, 256> entries{};
  for (int value = 0; value < 256; ++value) {
    entries[value] = {'0', 'x', kDigits[value >> 4], kDigits[value & 15], ',', ' ', 0, 0};
  }
  return entries;
}

constexpr std::array<Entry, 256> kEntries = make_entries();

char* format_line(const unsigned char* bytes, std::size_t count, char* out) {
  std::memcpy(out, "    ", 4);
  out += 4;
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out, kEntries[bytes[i]].data(), sizeof(Entry));
    out += 6;
  }
  out[-1] = '\n';  // the separator after the line's last entry
  return out;
}

}  // namespace

char* format_arena_lines(std::span<const unsigned char> bytes, char* out) {
  const unsigned char* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= kArenaBytesPerLine; left -= kArenaBytesPerLine, p += kArenaBytesPerLine) {
    out = format_line(p, kArenaBytesPerLine, out);
  }
  if (left > 0) out = format_line(p, left, out);
  return out;
}

}  // namespace podwright
