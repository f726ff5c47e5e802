/*
 * Tests the line cutting, number parsing and header recognition of block_lines.h.
 * parse_block_number is checked against strtol-like cases and against saturation at both 32-bit
 * limits. block_header_number is checked on single lines and on lines as for_each_line cuts them.
 * for_each_line is checked against a byte-by-byte reference cut over many prefix lengths of one
 * long pattern. Several tests pass a span shorter than its string, so any read past the span's end
 * would change the result.
 */
#include "blocks/block_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace podwright {
namespace {

// Saturation targets: any magnitude above the int32 range must land exactly on one of these, never
// wrap.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Views the string's bytes without copying, so the span is valid only while `text` lives. Every
// caller keeps the string alive across the call.
std::span<const unsigned char> line_bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Copies the bytes out, since a BlockLine's span points into contents that go away once the test's
// helper returns.
std::string as_string(std::span<const unsigned char> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct NumberCase {
  const char* description;
  std::string text;
  std::int32_t expected;
};

// Worked example for saturation: "4294969344" passes the cap of 2147483648 partway through, stays
// clamped there, and so returns kMax, not 2048. "-2147483648" accumulates exactly the cap, and
// negating it gives kMin with no clamp. Leading zeros keep the magnitude at 0, so no count of them
// reaches the cap. The NUL and non-ASCII literals are split in two so that the following "5" is
// not taken into the escape sequence.
TEST(ParseBlockNumber, ReadsLikeStrtolButSaturatesAt32Bits) {
  const NumberCase cases[] = {
      {"empty", "", 0},
      {"plain digits", "4096", 4096},
      {"every white space kind skipped", std::string(" \t\n\v\f\r4096"), 4096},
      {"only white space", " \t ", 0},
      {"plus alone", "+", 0},
      {"minus alone", "-", 0},
      {"plus sign", "+12", 12},
      {"minus sign", "-5", -5},
      {"minus zero", "-0", 0},
      {"sign then space", "- 5", 0},
      {"two signs", "+-5", 0},
      {"hex prefix stops at x", "0x10", 0},
      {"leading zeros", "0002048", 2048},
      {"many leading zeros do not trip the cap", std::string(30, '0') + "2048", 2048},
      {"digits then junk", "12abc", 12},
      {"digits then space and digits", "12 34", 12},
      {"digits stop at a line feed", "1\n2", 1},
      {"NUL is not white space",
       std::string("\0"
                   "5",
                   2),
       0},
      {"non-ASCII is not white space",
       "\xA0"
       "5",
       0},
      {"int32 max", "2147483647", kMax},
      {"one above int32 max", "2147483648", kMax},
      {"int32 min", "-2147483648", kMin},
      {"one below int32 min", "-2147483649", kMin},
      {"2^32 + 2048 does not wrap to 2048", "4294969344", kMax},
      {"-(2^32) + 5 does not wrap to 5", "-4294967291", kMin},
      {"20 digits", "99999999999999999999", kMax},
      {"20 digits negative", "-99999999999999999999", kMin},
      {"far beyond 64 bits", std::string(100, '9'), kMax},
      {"far beyond 64 bits negative", "-" + std::string(100, '9'), kMin},
  };
  // The description is streamed so that a failure names its case rather than only the two numbers.
  for (const NumberCase& c : cases) {
    EXPECT_EQ(parse_block_number(line_bytes(c.text)), c.expected) << c.description;
  }
}

// Only the span bounds the parse: first(6) is "  -123" and gives -123, while first(3) is "  -", a
// sign with no digit, and gives 0.
TEST(ParseBlockNumber, StopsAtTheEndOfItsSpan) {
  const std::string text = "  -12345";
  EXPECT_EQ(parse_block_number(line_bytes(text).first(6)), -123);
  EXPECT_EQ(parse_block_number(line_bytes(text).first(3)), 0);  // "  -"
  EXPECT_EQ(parse_block_number(line_bytes(text).first(0)), 0);
}

struct HeaderCase {
  const char* description;
  std::string line;
  std::optional<std::int32_t> expected;
};

// The size rule is "more than six bytes": "Block 7" and "Block  " are seven and qualify, while
// "Block " is six and does not. A header with no digit after the prefix reads as block 0, not as a
// non-header.
TEST(BlockHeaderNumber, RecognisesHeadersAndReadsTheirNumber) {
  const HeaderCase cases[] = {
      {"user block", "Block 4096", 4096},
      {"exactly seven bytes", "Block 7", 7},
      {"seven bytes, second space", "Block  ", 0},
      {"word instead of a number", "Block x", 0},
      {"negative", "Block -5", -5},
      {"plus sign", "Block +4096", 4096},
      {"trailing text", "Block 12 34", 12},
      {"saturates upwards", "Block 4294969344", kMax},
      {"saturates downwards", "Block -99999999999999999999", kMin},
      {"empty line", "", std::nullopt},
      {"word only", "Block", std::nullopt},
      {"six bytes only", "Block ", std::nullopt},
      {"tab instead of space", "Block\t5", std::nullopt},
      {"lower-case b", "block 5", std::nullopt},
      {"upper-case word", "BLOCK 5", std::nullopt},
      {"leading space", " Block 5", std::nullopt},
      {"longer word", "Blocks 5", std::nullopt},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(block_header_number(line_bytes(c.line)), c.expected) << c.description;
  }
}

// first(6) is exactly "Block ", which is too short to be a header, even though the next byte in
// memory would complete "Block 5".
TEST(BlockHeaderNumber, LooksOnlyAtItsSpan) {
  // The bytes after the span would make a header of block 5.
  const std::string text = "Block 5";
  EXPECT_EQ(block_header_number(line_bytes(text).first(6)), std::nullopt);
}

// What block_header_number makes of the lines of `contents`.
std::vector<std::optional<std::int32_t>> header_numbers(const std::string& contents) {
  // One entry per line, in order, so blank or non-header lines show up as nullopt in their
  // position.
  std::vector<std::optional<std::int32_t>> numbers;
  for_each_line(line_bytes(contents),
                [&](const BlockLine& line) { numbers.push_back(block_header_number(line.text)); });
  return numbers;
}

// The CR is dropped before the length test in both endings: "Block \r\n" and the unterminated
// "Block \r" both become six bytes. "Block \r\r\n" keeps one CR, making seven bytes, and the
// parser skips that CR as white space and finds no digit, giving 0.
TEST(BlockHeaderNumber, SeesLinesAsForEachLineCutsThem) {
  using Numbers = std::vector<std::optional<std::int32_t>>;
  // One carriage return is no part of the line, so this stays six bytes.
  EXPECT_EQ(header_numbers("Block \r\n"), (Numbers{std::nullopt}));
  EXPECT_EQ(header_numbers("Block \r"), (Numbers{std::nullopt}));
  // A second one counts as a byte: seven bytes, a header without digits.
  EXPECT_EQ(header_numbers("Block \r\r\n"), (Numbers{0}));
  // The number comes from the header's own line, never the next one.
  EXPECT_EQ(header_numbers("Block  \n4096\n"), (Numbers{0, std::nullopt}));
  // A sign with no digit also reads as 0. The "4096" on the next line is its own line and is not a
  // header.
  EXPECT_EQ(header_numbers("Block -\n4096\n"), (Numbers{0, std::nullopt}));
  EXPECT_EQ(header_numbers("Block 5120\r\n"), (Numbers{5120}));
}

using Lines = std::vector<std::pair<std::string, bool>>;  // text, terminated

// Pairs each line's text with whether a line feed ended it, so tests can compare both at once.
Lines cut(std::span<const unsigned char> contents) {
  Lines lines;
  for_each_line(contents, [&](const BlockLine& line) {
    lines.emplace_back(as_string(line.text), line.terminated);
  });
  return lines;
}

struct CutCase {
  const char* description;
  std::string contents;
  Lines expected;
};

// Only a CR directly before the cut is dropped. A CR inside the line, or a second CR, stays as
// content.
TEST(ForEachLine, CutsAtLineFeedsAndDropsOneCarriageReturn) {
  const CutCase cases[] = {
      {"empty contents have no lines", "", {}},
      {"a lone line feed is one empty line", "\n", {{"", true}}},
      {"final line feed opens no line", "a\nb\n", {{"a", true}, {"b", true}}},
      {"unterminated last line", "a\nb", {{"a", true}, {"b", false}}},
      {"blank lines", "\n\n", {{"", true}, {"", true}}},
      {"CR before LF dropped", "a\r\n", {{"a", true}}},
      {"only one CR dropped", "a\r\r\n", {{"a\r", true}}},
      {"CR inside a line kept", "a\rb\n", {{"a\rb", true}}},
      {"lone CR is an empty unterminated line", "\r", {{"", false}}},
      {"CR after the last LF", "a\n\r", {{"a", true}, {"", false}}},
      {"unterminated line with CR", "abc\r", {{"abc", false}}},
      {"NUL bytes are ordinary", std::string("a\0b\n", 4), {{std::string("a\0b", 3), true}}},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(cut(line_bytes(c.contents)), c.expected) << c.description;
  }
}

// The same cut however the lines fall against the 64-byte steps the line
// feeds are found in: feeds at either end of a step, lines longer than a
// step, a CR just before a step's end, contents a few bytes past a step.
TEST(ForEachLine, CutsAlikeWhereverLinesFallAgainstItsSteps) {
  // Line lengths of 62, 63 and 64 put line feeds at either end of a 64-byte step, while 130 and
  // 200 span several steps. Every line with i % 7 == 3 (3, 10, 17, ...) gets a CR before its LF,
  // so some CRs fall just before a step boundary.
  std::string pattern_text;
  const int lengths[] = {0, 62, 63, 64, 1, 130, 5, 0, 200, 63};
  for (int i = 0; i < 40; ++i) {
    pattern_text += std::string(lengths[i % 10], static_cast<char>('a' + i % 26));
    if (i % 7 == 3) pattern_text += '\r';
    pattern_text += '\n';
  }
  // Every prefix up to 300 bytes is tried, which covers all small tails after the 64-byte steps.
  // Beyond that the size steps by 37 to keep the run short.
  for (std::size_t size = 0; size <= pattern_text.size(); size += size < 300 ? 1 : 37) {
    const std::string contents = pattern_text.substr(0, size);
    // The reference cut scans byte by byte with no stepping, so it cannot share an off-by-one with
    // for_each_line.
    Lines expected;  // cut one byte at a time
    std::size_t start = 0;
    for (std::size_t i = 0; i <= contents.size(); ++i) {
      if (i < contents.size() && contents[i] != '\n') continue;
      // At the end, a line is emitted only if bytes remain after the last LF. This gives no line
      // for empty contents and none after a final LF.
      if (i == contents.size() && start == i) break;
      std::string text = contents.substr(start, i - start);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      expected.push_back({text, i < contents.size()});
      start = i + 1;
    }
    EXPECT_EQ(cut(line_bytes(contents)), expected) << "the first " << size << " bytes";
  }
}

// first(4) is "ab\nc": the tail search must stop at the span's end and not find the LF at offset
// 5. first(3) ends on the LF, so no empty line follows it.
TEST(ForEachLine, NeverLooksPastTheEndOfItsSpan) {
  const std::string buffer = "ab\ncd\nef";
  EXPECT_EQ(cut(line_bytes(buffer).first(4)), (Lines{{"ab", true}, {"c", false}}));
  EXPECT_EQ(cut(line_bytes(buffer).first(3)), (Lines{{"ab", true}}));
}

}  // namespace
}  // namespace podwright
