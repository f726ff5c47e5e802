#include "capsules/arena_text.h"

#include <array>
#include <cstring>
#include <string_view>

namespace podwright {
namespace {

// One byte's text, padded to a power of two so that one store writes it.
template <std::size_t kStored>
using Entries = std::array<std::array<char, kStored>, 256>;

// "0xAB, " for every byte value.
constexpr Entries<8> make_initialisers() {
  constexpr char kDigits[] = "0123456789ABCDEF";
  Entries<8> entries{};
  for (int value = 0; value < 256; ++value) {
    entries[value] = {'0', 'x', kDigits[value >> 4], kDigits[value & 15], ',', ' ', 0, 0};
  }
  return entries;
}

// "\xab" for every byte value.
constexpr Entries<4> make_escapes() {
  constexpr char kDigits[] = "0123456789abcdef";
  Entries<4> entries{};
  for (int value = 0; value < 256; ++value) {
    entries[value] = {'\\', 'x', kDigits[value >> 4], kDigits[value & 15]};
  }
  return entries;
}

constexpr Entries<8> kInitialisers = make_initialisers();
constexpr Entries<4> kEscapes = make_escapes();

// How one form frames a line of entries. `overwrite` bytes of the last entry
// (its trailing separator) are replaced by `close`.
template <std::size_t kStored>
struct LineForm {
  const Entries<kStored>& entries;
  std::size_t width;  // text bytes of one entry
  std::string_view open;
  std::size_t overwrite;
  std::string_view close;
};

template <std::size_t kStored>
char* format_line(const unsigned char* bytes, std::size_t count, char* out,
                  const LineForm<kStored>& form) {
  std::memcpy(out, form.open.data(), form.open.size());
  out += form.open.size();
  for (std::size_t i = 0; i < count; ++i, out += form.width) {
    std::memcpy(out, form.entries[bytes[i]].data(), kStored);
  }
  out -= form.overwrite;
  std::memcpy(out, form.close.data(), form.close.size());
  return out + form.close.size();
}

template <std::size_t kStored>
char* format_lines(std::span<const unsigned char> bytes, char* out, const LineForm<kStored>& form) {
  const unsigned char* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= kArenaBytesPerLine; left -= kArenaBytesPerLine, p += kArenaBytesPerLine) {
    out = format_line(p, kArenaBytesPerLine, out, form);
  }
  if (left > 0) out = format_line(p, left, out, form);
  return out;
}

// The separator after a line's last entry becomes its line feed.
constexpr LineForm<8> kInitialiserLines = {kInitialisers, 6, "    ", 1, "\n"};
constexpr LineForm<4> kStringLines = {kEscapes, 4, "    \"", 0, "\"\n"};

}  // namespace

char* format_arena_lines(std::span<const unsigned char> bytes, char* out) {
  return format_lines(bytes, out, kInitialiserLines);
}

char* format_string_arena_lines(std::span<const unsigned char> bytes, char* out) {
  return format_lines(bytes, out, kStringLines);
}

}  // namespace podwright
