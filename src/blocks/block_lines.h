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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace podwright {

struct BlockLine {
  std::span<const unsigned char> text;  // without line feed and one trailing CR
  bool terminated;                      // ended by a line feed
};

// The line feeds among the 64 bytes at `at`, one bit each, lowest first.
inline std::uint64_t line_feeds_in_64(const unsigned char* at) {
#if defined(__SSE2__)
  const __m128i feed = _mm_set1_epi8('\n');
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    mask |= static_cast<std::uint64_t>(
                static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed))))
            << (16 * i);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(at[i] == '\n') << i;
  return mask;
#endif
}

// Calls visit(const BlockLine&) for every line of the contents, in order.
// Line feeds are found 64 bytes at a time rather than by a search per line:
// block lines are short, and a call per line costs more than the line.
template <typename Visit>
void for_each_line(std::span<const unsigned char> contents, Visit&& visit) {
  const unsigned char* const begin = contents.data();
  const unsigned char* const end = begin + contents.size();
  const unsigned char* line = begin;
  auto visit_to = [&](const unsigned char* stop, bool terminated) {
    std::size_t length = stop - line;
    if (length > 0 && line[length - 1] == '\r') --length;
    visit(BlockLine{{line, length}, terminated});
  };
  const unsigned char* chunk = begin;
  for (; end - chunk >= 64; chunk += 64) {
    for (std::uint64_t feeds = line_feeds_in_64(chunk); feeds != 0; feeds &= feeds - 1) {
      const unsigned char* const feed = chunk + __builtin_ctzll(feeds);
      visit_to(feed, true);
      line = feed + 1;
    }
  }
  while (chunk < end) {
    auto* feed = static_cast<const unsigned char*>(std::memchr(chunk, '\n', end - chunk));
    if (feed == nullptr) break;
    visit_to(feed, true);
    line = chunk = feed + 1;
  }
  // A final line feed opens no further line.
  if (line < end) visit_to(end, false);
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
