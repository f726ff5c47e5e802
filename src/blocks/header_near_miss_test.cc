/*
 * Checks header_near_miss on a table of lines, each judged as a file's first line and as a later
 * content line, under each of three line endings. Each line is also run through
 * validate_forth_blocks twice. With lint on, the output must be exactly the expected warning
 * followed by the output with lint off, and the violation count must match. Expected reasons come
 * from the test's own NearMissReason. They are compared as text through near_miss_reason, so both
 * the classification and the wording are checked.
 */
#include "blocks/header_near_miss.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "blocks/block_format.h"
#include "blocks/block_lines.h"
#include "expected_text.h"
#include "test_support.h"

namespace podwright {
namespace {

using testing::NearMissReason;
using Reason = std::optional<NearMissReason>;

// Passed to the validator as the file's path, so expected warnings are built with the same name.
constexpr const char* kNearMissFile = "caps/f.4th";
const std::string kBom = "\xEF\xBB\xBF";

std::span<const unsigned char> line_bytes_of(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct NearMissCase {
  const char* description;
  std::string line;
  // The mark cases expect nullopt in `later`, since only a first line may lose a mark.
  Reason first;  // as the file's first line
  Reason later;  // as any other line, such as a content line of a block
  std::string preview;
};

// Expected previews hold at most 40 bytes of the line and then "...": "block 2048 " is 11 bytes,
// plus 29 x's, gives 40. In them a tab, and each byte of a mark, appears as '?'. Among the silent
// cases, only one whole mark is stripped, so a half mark or a second mark leaves a byte before the
// word. A vertical tab is not a space or a tab.
const NearMissCase kCases[] = {
    // Warn
    {"byte-order mark", kBom + "Block 2200", NearMissReason::kByteOrderMark, std::nullopt,
     "???Block 2200..."},
    {"byte-order mark wins over a space", kBom + " block 2200", NearMissReason::kByteOrderMark,
     std::nullopt, "??? block 2200..."},
    {"space first", " Block 2051", NearMissReason::kSpaceBefore, NearMissReason::kSpaceBefore,
     " Block 2051..."},
    {"tab first", "\tBlock 2051", NearMissReason::kSpaceBefore, NearMissReason::kSpaceBefore,
     "?Block 2051..."},
    {"lower case", "block 2048", NearMissReason::kCase, NearMissReason::kCase, "block 2048..."},
    {"upper case", "BLOCK 2048", NearMissReason::kCase, NearMissReason::kCase, "BLOCK 2048..."},
    {"tab after", "Block\t2600", NearMissReason::kSeparator, NearMissReason::kSeparator,
     "Block?2600..."},
    {"nothing after", "Block2048", NearMissReason::kSeparator, NearMissReason::kSeparator,
     "Block2048..."},
    {"minus after", "Block-5", NearMissReason::kSeparator, NearMissReason::kSeparator,
     "Block-5..."},
    {"plus after", "Block+2048", NearMissReason::kSeparator, NearMissReason::kSeparator,
     "Block+2048..."},
    {"indent wins over case", "  block\t 3000", NearMissReason::kSpaceBefore,
     NearMissReason::kSpaceBefore, "  block? 3000..."},
    {"case wins over the separator", "bLOCK-1", NearMissReason::kCase, NearMissReason::kCase,
     "bLOCK-1..."},
    {"words after the number", "block 2048 : square dup * ;", NearMissReason::kCase,
     NearMissReason::kCase, "block 2048 : square dup * ;..."},
    {"preview stops at 40 bytes", "block 2048 " + std::string(50, 'x'), NearMissReason::kCase,
     NearMissReason::kCase, "block 2048 " + std::string(29, 'x') + "..."},

    // Do not warn
    {"a header", "Block 2048", std::nullopt, std::nullopt, ""},
    {"a header with two spaces", "Block  2048", std::nullopt, std::nullopt, ""},
    {"a header with space and tab", "Block \t5", std::nullopt, std::nullopt, ""},
    {"a longer word", "Blocks 2048", std::nullopt, std::nullopt, ""},
    {"another longer word", "Blockade 1", std::nullopt, std::nullopt, ""},
    {"the word alone", "block", std::nullopt, std::nullopt, ""},
    {"no digit", "block x", std::nullopt, std::nullopt, ""},
    {"a sign and no digit", "block -", std::nullopt, std::nullopt, ""},
    {"two signs", "Block+-5", std::nullopt, std::nullopt, ""},
    {"Block and a space", "Block ", std::nullopt, std::nullopt, ""},
    {"the word inside a sentence", "the block 2048 is free", std::nullopt, std::nullopt, ""},
    {"byte-order mark alone", kBom, std::nullopt, std::nullopt, ""},
    {"half a byte-order mark", "\xEF\xBB" + std::string("Block 2200"), std::nullopt, std::nullopt,
     ""},
    {"two byte-order marks", kBom + kBom + "Block 2200", std::nullopt, std::nullopt, ""},
    {"other white space first", "\vBlock 2051", std::nullopt, std::nullopt, ""},
    {"an empty line", "", std::nullopt, std::nullopt, ""},
};

// How a line may end; the rule cuts the line feed and one carriage return.
const char* const kEndings[] = {"\n", "\r\n", ""};

// Used only for the trace text.
std::string ending_name(const char* ending) {
  return *ending == '\0' ? "no line feed" : *ending == '\r' ? "CR LF" : "LF";
}

// Counts lines from 1 as for_each_line visits them and classifies only the requested one. If the
// contents have fewer lines, kNone is returned: "" with no ending yields no line at all, which
// matches that case's expectation.
NearMiss classify(const std::string& contents, int line_number) {
  NearMiss result = NearMiss::kNone;
  int current = 0;
  for_each_line(line_bytes_of(contents), [&](const BlockLine& line) {
    if (++current == line_number) {
      result = header_near_miss(line.text, current == 1 ? LinePlace::kFirst : LinePlace::kLater);
    }
  });
  return result;
}

// Both overloads reduce to optional text, so a NearMiss and an expected Reason compare equal
// exactly when their messages do.
std::optional<std::string> reason_text(NearMiss near_miss) {
  const char* text = near_miss_reason(near_miss);
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> reason_text(Reason reason) {
  if (!reason) return std::nullopt;
  return testing::near_miss_reason(*reason);
}

// The lines as for_each_line cuts them, first or later in a file and with
// each ending.
TEST(HeaderNearMiss, ClassifiesTheLinesOfAFile) {
  for (const NearMissCase& c : kCases) {
    for (const char* ending : kEndings) {
      SCOPED_TRACE(std::string(c.description) + ", " + ending_name(ending));
      // Prefixing a real header makes the line the second of the file, a content line of block
      // 4096.
      EXPECT_EQ(reason_text(classify(c.line + ending, 1)), reason_text(c.first));
      EXPECT_EQ(reason_text(classify("Block 4096\n" + c.line + ending, 2)), reason_text(c.later));
    }
  }
}

// `count` receives the validator's violation count, and the captured error stream text is
// returned.
std::string validate(const std::string& contents, LintWarnings warnings, std::int64_t& count) {
  testing::CapturedStream err;
  count = validate_forth_blocks(kNearMissFile, line_bytes_of(contents), err.file(), warnings);
  return err.text();
}

// The whole message in the validator's output, before the line's violations,
// and no count changed: the line as the first of a file, where no line is
// examined, and as a content line of a block.
TEST(HeaderNearMiss, LintWarnsBeforeTheLinesViolationsAndCountsNothing) {
  for (const NearMissCase& c : kCases) {
    for (const char* ending : kEndings) {
      SCOPED_TRACE(std::string(c.description) + ", " + ending_name(ending));
      const struct {
        std::string contents;
        int line;
        Reason reason;
      } placements[] = {
          {c.line + ending, 1, c.first},
          {"Block 4096\n" + c.line + ending, 2, c.later},
      };
      for (const auto& p : placements) {
        std::int64_t silent_count = 0, count = 0;
        // With lint off there is no warning, so this output and count are the baseline that lint
        // must only prepend to.
        const std::string violations = validate(p.contents, LintWarnings::kOff, silent_count);
        const std::string warning =
            p.reason ? testing::not_read_as_header(kNearMissFile, p.line, *p.reason, c.preview)
                     : "";
        // The warning must come first and be the only difference, so its exact text, line number
        // and position are all checked.
        EXPECT_EQ(validate(p.contents, LintWarnings::kOn, count), warning + violations);
        // A near-miss warning must not change the count, or a warned file could turn from pass to
        // fail.
        EXPECT_EQ(count, silent_count);
      }
    }
  }
}

}  // namespace
}  // namespace podwright
