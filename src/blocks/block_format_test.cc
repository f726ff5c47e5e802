/*
 * Runs tables of cases through validate_forth_blocks and compares both the returned violation
 * count and the exact text written to a captured stream. Each case holds the contents, the
 * expected count and the expected messages joined in file order, built from the expected-text
 * helpers. The main table is checked three ways: from a std::string, from an exact-size heap copy
 * so that any read past the end shows, and with lint on, where dropping the warning lines must
 * leave the same violations. A second table checks what lint adds.
 */
#include "blocks/block_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright {
namespace {

using testing::block_opened_again;
using testing::block_out_of_range;
using testing::CapturedStream;
using testing::content_line_too_long;
using testing::header_too_long;
using testing::NearMissReason;
using testing::not_read_as_header;
using testing::too_many_content_lines;
using testing::unterminated_line;

// Every expected message names this path, so it must be the same string that validate passes as
// file_name.
constexpr const char* kFile = "caps/f.4th";

// Concatenates `times` copies of `text`; zero or a negative count gives the empty string.
std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}
// `count` short content lines.
std::string filler(int count) { return repeat(": noop ;\n", count); }
// Runs of 'x' give lines of an exact length: "Block 4096 " is 11 bytes, so x(53) makes a 64-byte
// header (allowed) and x(54) a 65-byte one (reported).
std::string x(int count) { return std::string(count, 'x'); }
// Builds the expected preview from the first 40 bytes as they should be shown, with any byte
// outside 0x20..0x7E already written as '?'.
std::string dots(const std::string& first40) { return first40 + "..."; }

// All three bytes lie outside 0x20..0x7E, so 23 copies make a 69-byte line whose preview is 40 '?'
// characters.
const std::string kEuro = "\xE2\x82\xAC";  // three UTF-8 bytes

// `count` is the number of violations only, which warnings never change; `messages` is every line
// expected on the stream, each ending in a line feed.
struct Case {
  const char* description;
  std::string contents;
  int count;
  std::string messages;
};

// A new vector is built on each call, so each test works on its own copies. Edge case: "abc\n\r"
// gives nothing, because the last line is only "\r", its text is empty once the carriage return is
// dropped, and an empty unterminated line is not reported. "abc\r" is still reported, since "abc"
// remains.
std::vector<Case> cases() {
  return {
      // Terminators
      {"empty contents", "", 0, ""},
      {"three letters, no line feed", "abc", 1, unterminated_line(kFile, 1)},
      {"three letters and CR, no line feed", "abc\r", 1, unterminated_line(kFile, 1)},
      {"single CR after the last line feed", "abc\n\r", 0, ""},
      {"unterminated header of a user block", "Block 2048", 1, unterminated_line(kFile, 1)},
      {"unterminated header with CR", "Block 4096\r", 1, unterminated_line(kFile, 1)},
      {"unterminated long content line: 1 before 4", "Block 2048\n" + x(70), 2,
       unterminated_line(kFile, 2) + content_line_too_long(kFile, 2, 2048, 1, 70, dots(x(40)))},

      // User range
      {"lowest user block", "Block 2048\n", 0, ""},
      {"highest user block", "Block 5119\n", 0, ""},
      {"one below the user range", "Block 2047\n", 1, block_out_of_range(kFile, 1, 2047)},
      {"one above the user range", "Block 5120\n", 1, block_out_of_range(kFile, 1, 5120)},
      {"number ends before CR", "Block 5120\r\n", 1, block_out_of_range(kFile, 1, 5120)},
      {"header of exactly seven bytes", "Block 7\n", 1, block_out_of_range(kFile, 1, 7)},
      {"plus sign accepted", "Block +4096\n", 0, ""},
      {"hex prefix reads as 0", "Block 0x10\n", 1, block_out_of_range(kFile, 1, 0)},
      {"file line numbers count every line", "junk\n\nBlock 5120\n", 1,
       block_out_of_range(kFile, 3, 5120)},
      {"repeats and gaps allowed", "Block 4096\nBlock 2048\nBlock 4096\n", 0, ""},

      // Header length
      {"header of 64 bytes", "Block 4096 " + x(53) + "\n", 0, ""},
      {"header of 64 bytes plus CR", "Block 4096 " + x(53) + "\r\n", 0, ""},
      {"header of 65 bytes", "Block 4096 " + x(54) + "\n", 1,
       header_too_long(kFile, 1, 65, dots("Block 4096 " + x(29)))},
      {"71-byte header of 5120, unterminated: 1, 2, 3", "Block 5120 " + x(60), 3,
       unterminated_line(kFile, 1) + header_too_long(kFile, 1, 71, dots("Block 5120 " + x(29))) +
           block_out_of_range(kFile, 1, 5120)},

      // Content length and preview
      {"content line of 64 bytes plus CR LF", "Block 2048\n" + x(64) + "\r\n", 0, ""},
      {"65 bytes plus CR CR LF is 66", "Block 2048\n" + x(65) + "\r\r\n", 1,
       content_line_too_long(kFile, 2, 2048, 1, 66, dots(x(40)))},
      {"23 three-byte characters are 69 bytes", "Block 2048\n" + repeat(kEuro, 23) + "\n", 1,
       content_line_too_long(kFile, 2, 2048, 1, 69, dots(std::string(40, '?')))},
      {"preview keeps 0x20..0x7E only",
       "Block 3000\n" + std::string("\x1F \x7E\x7F\x80\t") + x(60) + "\n", 1,
       content_line_too_long(kFile, 2, 3000, 1, 66, dots("? ~???" + x(34)))},
      {"lines before the first header are not examined", repeat(x(100) + "\n", 20) + "Block 2048\n",
       0, ""},
      {"unterminated last line before any header", repeat(x(100) + "\n", 3) + x(100), 1,
       unterminated_line(kFile, 4)},

      // Lines that are no headers count as content lines: 12 + 5 = 17
      {"near-headers are content lines",
       "Block 2048\n" + filler(12) + "Block \nBlock \r\nBlock\t5\nblock 5\n Block 5\n", 1,
       too_many_content_lines(kFile, 18, 2048)},
      {"long near-header is a content line", "Block 2048\nBlock\t5" + x(63) + "\n", 1,
       content_line_too_long(kFile, 2, 2048, 1, 70, dots("Block?5" + x(33)))},

      // Content-line limit
      {"16 content lines", "Block 2048\n" + filler(16), 0, ""},
      {"17 content lines", "Block 2048\n" + filler(17), 1, too_many_content_lines(kFile, 18, 2048)},
      {"20 content lines, still one message", "Block 2048\n" + filler(20), 1,
       too_many_content_lines(kFile, 18, 2048)},
      {"two blocks of 17", "Block 2048\n" + filler(17) + "Block 4096\n" + filler(17), 2,
       too_many_content_lines(kFile, 18, 2048) + too_many_content_lines(kFile, 36, 4096)},
      {"each header restarts the count", "Block 2048\n" + filler(10) + "Block 2048\n" + filler(10),
       0, ""},
      {"blank lines count", "Block 2048\n" + repeat("\n", 17), 1,
       too_many_content_lines(kFile, 18, 2048)},
      {"lines of spaces count", "Block 2048\n" + repeat("   \n", 17), 1,
       too_many_content_lines(kFile, 18, 2048)},
      {"lone CR at the end is the 17th", "Block 2048\n" + filler(16) + "\r", 1,
       too_many_content_lines(kFile, 18, 2048)},
      {"lone CR at the end as the 16th", "Block 2048\n" + filler(15) + "\r", 0, ""},
      {"long 17th line: 4 then 5", "Block 2048\n" + filler(16) + x(70) + "\n", 2,
       content_line_too_long(kFile, 18, 2048, 17, 70, dots(x(40))) +
           too_many_content_lines(kFile, 18, 2048)},

      // Block states
      {"negative block suspends examination",
       "Block -5\n" + x(80) + "\n" + filler(20) + "Block 4096\n" + x(80) + "\n", 2,
       block_out_of_range(kFile, 1, -5) +
           content_line_too_long(kFile, 24, 4096, 1, 80, dots(x(40)))},
      {"block 0 is inside a block", "Block 0\n" + x(70) + "\n", 2,
       block_out_of_range(kFile, 1, 0) + content_line_too_long(kFile, 2, 0, 1, 70, dots(x(40)))},
      {"word after Block is block 0, lines examined", "Block abc\n" + x(70) + "\n", 2,
       block_out_of_range(kFile, 1, 0) + content_line_too_long(kFile, 2, 0, 1, 70, dots(x(40)))},

      // The number comes from the header's own line and saturates
      {"digits on the next line are content of block 0", "Block  \n4096\n" + filler(16), 2,
       block_out_of_range(kFile, 1, 0) + too_many_content_lines(kFile, 18, 0)},
      {"minus, then digits on the next line", "Block -\n4096\n", 1,
       block_out_of_range(kFile, 1, 0)},
      {"seven-byte header at the end", "Block  ", 2,
       unterminated_line(kFile, 1) + block_out_of_range(kFile, 1, 0)},
      {"seven-byte header at the end after a block", "Block 4096\nBlock  ", 2,
       unterminated_line(kFile, 2) + block_out_of_range(kFile, 2, 0)},
      {"2^32 + 2048 saturates, next lines examined", "Block 4294969344\n" + x(80) + "\n", 2,
       block_out_of_range(kFile, 1, 2147483647) +
           content_line_too_long(kFile, 2, 2147483647, 1, 80, dots(x(40)))},
      {"20 digits saturate upwards", "Block 99999999999999999999\n", 1,
       block_out_of_range(kFile, 1, 2147483647)},
      {"20 digits negative saturate downwards, next lines unexamined",
       "Block -99999999999999999999\n" + x(80) + "\n" + filler(20), 1,
       block_out_of_range(kFile, 1, -2147483648L)},
      {"digits running into the end of the contents", "Block 99999999999999999999", 2,
       unterminated_line(kFile, 1) + block_out_of_range(kFile, 1, 2147483647)},
      {"minus at the end of the contents", "Block -", 2,
       unterminated_line(kFile, 1) + block_out_of_range(kFile, 1, 0)},
  };
}

// What one run produced: the returned count and all the text captured from the stream.
struct Outcome {
  int count;
  std::string messages;
};

// Goes through the stream overload, which writes every message out before it returns, so
// err.text() holds all of them.
Outcome validate(std::span<const unsigned char> contents,
                 LintWarnings warnings = LintWarnings::kOff) {
  CapturedStream err;
  int count = validate_forth_blocks(kFile, contents, err.file(), warnings);
  return {count, err.text()};
}

// A view of the string's own bytes, with no copy, valid only while `text` lives; each test passes
// c.contents, which outlives the call.
std::span<const unsigned char> as_bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The check is a plain case-sensitive suffix test. ".4th" alone passes, while "x.4TH" and
// "dir.4th/x" do not.
TEST(IsBlockFile, ComparesTheLastFourBytesExactly) {
  const std::pair<const char*, bool> cases[] = {
      {"x.4th", true},      {"sub/x.4th", true},  {"caps/sub/x.4th", true},
      {".4th", true},  // hidden: the shared filter passes it over first
      {"x.4TH", false},     {"x.4th.bak", false}, {"4th", false},
      {"x4th", false},      {"x.4t", false},      {"", false},
      {"dir.4th/x", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(is_block_file(path), expected) << path;
  }
}

// SCOPED_TRACE adds the case's description to any failure, since a single test walks the whole
// table.
TEST(ValidateForthBlocks, CountsAndReportsEveryViolation) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.description);
    Outcome outcome = validate(as_bytes(c.contents));
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_EQ(outcome.count, c.count);
  }
}

// A std::string keeps a zero byte after its contents, which would hide a
// read one past the end; an exact-size heap copy lets AddressSanitizer see it.
TEST(ValidateForthBlocks, ReadsNothingPastTheContents) {
  // The copy has exactly contents.size() bytes and no terminator after them; for empty contents
  // new[0] returns a block with no readable byte.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.description);
    std::unique_ptr<unsigned char[]> copy(new unsigned char[c.contents.size()]);
    std::memcpy(copy.get(), c.contents.data(), c.contents.size());
    Outcome outcome = validate({copy.get(), c.contents.size()});
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_EQ(outcome.count, c.count);
  }
}

// What lint adds: the same count, and each warning just before the
// violations of its line. The lines that are near misses have their own
// table in header_near_miss_test.cc.
std::vector<Case> lint_cases() {
  return {
      {"one number opened three times", "Block 2048\nBlock 2048\n\nBlock 2048\n", 0,
       block_opened_again(kFile, 2, 2048, 1) + block_opened_again(kFile, 4, 2048, 1)},
      {"another block between", "Block 2048\nBlock 2049\nBlock 2048\nBlock 2049\n", 0,
       block_opened_again(kFile, 3, 2048, 1) + block_opened_again(kFile, 4, 2049, 2)},
      {"the number counts, not the text", "Block 2048\nBlock +02048 again\n", 0,
       block_opened_again(kFile, 2, 2048, 1)},
      {"the highest user block", "Block 5119\nBlock 5119\n", 0,
       block_opened_again(kFile, 2, 5119, 1)},
      {"a near miss opens nothing", "block 2048\nBlock 2048\n", 0,
       not_read_as_header(kFile, 1, NearMissReason::kCase, "block 2048...")},
      {"before an unterminated line", "Block 2048\nBlock 2048", 1,
       block_opened_again(kFile, 2, 2048, 1) + unterminated_line(kFile, 2)},
      {"before a long header", "Block 4096\nBlock 4096 " + x(54) + "\n", 1,
       block_opened_again(kFile, 2, 4096, 1) +
           header_too_long(kFile, 2, 65, dots("Block 4096 " + x(29)))},
      {"before a long content line", "Block 2048\nblock 2049 " + x(60) + "\n", 1,
       not_read_as_header(kFile, 2, NearMissReason::kCase, dots("block 2049 " + x(29))) +
           content_line_too_long(kFile, 2, 2048, 1, 71, dots("block 2049 " + x(29)))},
      {"near miss as the 17th content line", "Block 2048\n" + filler(16) + "Block\t2049\n", 1,
       not_read_as_header(kFile, 18, NearMissReason::kSeparator, "Block?2049...") +
           too_many_content_lines(kFile, 18, 2048)},
      // Outside the user range every such header is a violation already.
      {"numbers outside the user range", "Block 99\nBlock 99\nBlock -1\nBlock -1\n", 4,
       block_out_of_range(kFile, 1, 99) + block_out_of_range(kFile, 2, 99) +
           block_out_of_range(kFile, 3, -1) + block_out_of_range(kFile, 4, -1)},
  };
}

// Each lint case is run twice: with warnings on for the messages, and with them off to confirm the
// count does not change.
TEST(ValidateForthBlocks, LintWarnsOfRepeatedNumbersAndNearMisses) {
  for (const Case& c : lint_cases()) {
    SCOPED_TRACE(c.description);
    Outcome outcome = validate(as_bytes(c.contents), LintWarnings::kOn);
    EXPECT_EQ(outcome.messages, c.messages);
    EXPECT_EQ(outcome.count, c.count);
    // The build and the manifest say nothing more.
    EXPECT_EQ(validate(as_bytes(c.contents)).count, c.count);
  }
}

// Every case above, with warnings on: the same count and the same
// violations once the warning lines are taken out.
TEST(ValidateForthBlocks, LintWarningsChangeNoCountAndNoViolation) {
  // Runs the main table with lint on. Its cases include near misses such as "Block\t5", so
  // warnings may appear between the violation lines.
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.description);
    Outcome outcome = validate(as_bytes(c.contents), LintWarnings::kOn);
    std::string violations;
    std::size_t start = 0;
    // Splits the captured text at line feeds; every message is one whole line, so each step takes
    // exactly one message.
    while (start < outcome.messages.size()) {
      std::size_t end = outcome.messages.find('\n', start) + 1;
      std::string line = outcome.messages.substr(start, end - start);
      // rfind with position 0 can only match at the start, so this is a prefix test: any line that
      // begins with the warning prefix is dropped, and the lines left must equal the expected
      // violations.
      if (line.rfind("podwright: WARNING: ", 0) != 0) violations += line;
      start = end;
    }
    EXPECT_EQ(violations, c.messages);
    EXPECT_EQ(outcome.count, c.count);
  }
}

}  // namespace
}  // namespace podwright
