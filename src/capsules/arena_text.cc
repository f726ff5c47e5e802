#include "capsules/arena_text.h"

#include <array>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PODWRIGHT_ARENA_TEXT_SSSE3 1
#endif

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

#ifdef PODWRIGHT_ARENA_TEXT_SSSE3

// A whole line of initialisers, 16 bytes, is 100 bytes of text: the indent,
// then 96 bytes of entries, six at a time as 16-byte stretches. Stretch k
// takes its digits from the digit pairs of entries 0-7 (k < 3) or 8-15, and
// the rest from a template; these are the shuffle masks (0x80: none) and
// the templates, the line's last separator already its line feed.
struct Stretches {
  alignas(16) unsigned char masks[6][16];
  alignas(16) char templates[6][16];
};

constexpr Stretches make_stretches() {
  Stretches s{};
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < 16; ++j) {
      const int at = 16 * k + j;
      const int entry = at / 6 - (k < 3 ? 0 : 8);
      const int field = at % 6;  // in "0xAB, "
      s.masks[k][j] = field == 2   ? static_cast<unsigned char>(2 * entry)
                      : field == 3 ? static_cast<unsigned char>(2 * entry + 1)
                                   : 0x80;
      s.templates[k][j] = field == 0   ? '0'
                          : field == 1 ? 'x'
                          : field == 4 ? ','
                          : field == 5 ? (at == 95 ? '\n' : ' ')
                                       : 0;
    }
  }
  return s;
}

constexpr Stretches kStretches = make_stretches();

// Whole lines with shuffles: about a third of the time of an entry at a
// time, which stores eight bytes for every byte of payload, and this text is
// most of a build's work.
__attribute__((target("ssse3"))) char* format_whole_lines(const unsigned char* bytes,
                                                          std::size_t lines, char* out) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  for (; lines > 0; --lines, bytes += kArenaBytesPerLine, out += 100) {
    const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(line, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(line, nibble));
    const __m128i pairs[2] = {_mm_unpacklo_epi8(high, low), _mm_unpackhi_epi8(high, low)};
    std::memcpy(out, "    ", 4);
    for (int k = 0; k < 6; ++k) {
      const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kStretches.masks[k]));
      const __m128i text =
          _mm_load_si128(reinterpret_cast<const __m128i*>(kStretches.templates[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 + 16 * k),
                       _mm_or_si128(_mm_shuffle_epi8(pairs[k / 3], mask), text));
    }
  }
  return out;
}

bool has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

}  // namespace

char* format_arena_lines(std::span<const unsigned char> bytes, char* out) {
#ifdef PODWRIGHT_ARENA_TEXT_SSSE3
  if (has_ssse3()) {
    const std::size_t lines = bytes.size() / kArenaBytesPerLine;
    out = format_whole_lines(bytes.data(), lines, out);
    bytes = bytes.subspan(lines * kArenaBytesPerLine);
  }
#endif
  return format_lines(bytes, out, kInitialiserLines);
}

char* format_string_arena_lines(std::span<const unsigned char> bytes, char* out) {
  return format_lines(bytes, out, kStringLines);
}

}  // namespace podwright

// The unity build compiles the sources after this one in the same unit.
#undef PODWRIGHT_ARENA_TEXT_SSSE3
