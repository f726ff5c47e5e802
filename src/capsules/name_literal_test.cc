/*
 * Checks c_string_literal in two ways. A parameterized table pins the exact literal for each rule
 * and its boundaries, such as the hex digits a, f, A, F, 0 and 9 after an escape against g, G,
 * colon, at sign and backtick. The second test writes every generated name into one C source as a
 * literal plus its sizeof. It then compiles and runs that source and compares the printed hex of
 * each literal's bytes with the hex of the name. Compiling with -Werror also makes any warning
 * about a literal fail the test.
 */
#include "capsules/name_literal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

using testing::bytes;
using testing::hex_of;

// One row of the table: label names the test and is what gets printed, name holds the input bytes,
// and literal is the exact expected text.
struct LiteralCase {
  const char* label;
  std::string name;
  std::string literal;
};

// googletest calls this to print a parameter, so a failure shows the label instead of the raw
// bytes.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.label; }

class CStringLiteral : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(CStringLiteral, WritesTheExpectedLiteral) {
  EXPECT_EQ(c_string_literal(GetParam().name), GetParam().literal);
}

// The name generator returns each label as the test name, so labels must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringLiteral,
    ::testing::Values(
        LiteralCase{"empty", "", R"("")"}, LiteralCase{"plain", "logo.bin", R"("logo.bin")"},
        LiteralCase{"colon_kept", "core:init.4th", R"("core:init.4th")"},
        LiteralCase{"printable_ends", " ~", R"(" ~")"},
        LiteralCase{"double_quote", "say \"hi\"", R"("say \"hi\"")"},
        LiteralCase{"backslash", "a\\b\\", R"("a\\b\\")"},
        LiteralCase{"backslash_before_x", "\\x41", R"("\\x41")"},
        LiteralCase{"control_0x01", bytes({'a', 0x01, 'z'}), R"("a\x01z")"},
        LiteralCase{"control_0x1f", bytes({0x1F, 'z'}), R"("\x1fz")"},
        LiteralCase{"delete_0x7f", bytes({0x7F, 'z'}), R"("\x7fz")"},
        LiteralCase{"tab_then_digit", "\t9", R"("\x09""9")"},
        LiteralCase{"lowest_high_byte", bytes({0x80}), R"("\x80")"},
        LiteralCase{"highest_byte", bytes({0xFF}), R"("\xff")"},
        LiteralCase{"utf8_cafe", "caf\xC3\xA9.bin", R"("caf\xc3\xa9.bin")"},
        LiteralCase{"escape_then_escape", bytes({0xC3, 0xA9, 0xC3}), R"("\xc3\xa9\xc3")"},
        LiteralCase{"escape_then_quote", bytes({0xC3, '"'}), R"("\xc3\"")"},
        LiteralCase{"escape_then_a", bytes({0xC3, 'a'}), R"("\xc3""a")"},
        LiteralCase{"escape_then_f", bytes({0xC3, 'f'}), R"("\xc3""f")"},
        LiteralCase{"escape_then_g", bytes({0xC3, 'g'}), R"("\xc3g")"},
        LiteralCase{"escape_then_A", bytes({0xC3, 'A'}), R"("\xc3""A")"},
        LiteralCase{"escape_then_F", bytes({0xC3, 'F'}), R"("\xc3""F")"},
        LiteralCase{"escape_then_G", bytes({0xC3, 'G'}), R"("\xc3G")"},
        LiteralCase{"escape_then_0", bytes({0xC3, '0'}), R"("\xc3""0")"},
        LiteralCase{"escape_then_9", bytes({0xC3, '9'}), R"("\xc3""9")"},
        LiteralCase{"escape_then_colon", bytes({0xC3, ':'}), R"("\xc3:")"},
        LiteralCase{"escape_then_at", bytes({0xC3, '@'}), R"("\xc3@")"},
        LiteralCase{"escape_then_backtick", bytes({0xC3, '`'}), R"("\xc3`")"},
        LiteralCase{"only_first_digit_split", bytes({0xC3, 'a', 'b', 'c'}), R"("\xc3""abc")"},
        LiteralCase{"question_alone", "?", R"("?")"},
        LiteralCase{"question_apart", "?x?", R"("?x?")"},
        LiteralCase{"trigraph_slash", "?\?/", R"("?\?/")"},
        LiteralCase{"trigraph_equals", "a?\?=b", R"("a?\?=b")"},
        LiteralCase{"three_questions", "???", R"("?\?\?")"},
        LiteralCase{"questions_after_escape", bytes({0xC3, '?', '?', '-'}), R"("\xc3?\?-")"}),
    [](const ::testing::TestParamInfo<LiteralCase>& info) { return info.param.label; });

// The rules above are only worth anything if a C compiler reads the literal
// back as the name. Every two-byte name and every short run over the
// trigraph characters goes through the real compiler, in an ISO mode (where
// trigraphs are live) and in a GNU mode.
std::vector<std::string> names_for_compiler() {
  std::vector<std::string> names;
  // Both bytes run from 1 to 255, leaving the zero byte out: 255 times 255 gives 65025 names.
  for (int first = 1; first < 256; ++first) {
    for (int second = 1; second < 256; ++second) {
      names.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  const std::string alphabet = "?=/'()!<>-x";
  std::vector<std::string> runs = {""};
  // Each round appends every alphabet character to every run of the previous length, so lengths 1
  // to 4 add 11, 121, 1331 and 14641 runs.
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& run : runs) {
      for (char c : alphabet) longer.push_back(run + c);
    }
    names.insert(names.end(), longer.begin(), longer.end());
    runs = std::move(longer);
  }
  return names;
}

TEST(CStringLiteral, CompilerReadsBackEveryShortName) {
  if (!std::filesystem::exists(PODWRIGHT_C_COMPILER)) GTEST_SKIP() << "no C compiler";
  testing::TempDir dir;
  const std::vector<std::string> names = names_for_compiler();
  std::string source =
      "#include <stdio.h>\n"
      "static const struct { const char *text; unsigned long size; } names[] = {\n";
  for (const std::string& name : names) {
    std::string literal = c_string_literal(name);
    // sizeof counts the literal after escapes and concatenation, so minus the terminator it is the
    // byte count; a split such as "\xc3""a" gives 2, and the program prints exactly that many
    // bytes.
    source += "  { " + literal + ", sizeof(" + literal + ") - 1 },\n";
  }
  source +=
      "};\n"
      "int main(void) {\n"
      "  unsigned long i, j;\n"
      "  for (i = 0; i < sizeof names / sizeof names[0]; ++i) {\n"
      "    for (j = 0; j < names[i].size; ++j) printf(\"%02x\", (unsigned char)names[i].text[j]);\n"
      "    printf(\"\\n\");\n"
      "  }\n"
      "  return 0;\n"
      "}\n";
  const std::string c_file = dir.write("names.c", source).string();

  std::string expected;
  for (const std::string& name : names) expected += hex_of(name) + "\n";

  // Both modes use the same source and the same program path, so the second compile overwrites the
  // first program.
  for (const char* standard : {"-std=c99", "-std=gnu11"}) {
    SCOPED_TRACE(standard);
    const std::string program = (dir.path() / "names").string();
    testing::RunResult compiled = testing::run_program(
        PODWRIGHT_C_COMPILER,
        {"cc", standard, "-Wall", "-Wextra", "-Werror", c_file, "-o", program});
    // Only the first 4000 bytes of compiler errors are shown, since one bad rule fails many
    // literals at once.
    ASSERT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
    testing::RunResult run = testing::run_program(program, {"names"});
    ASSERT_EQ(run.status, 0);
    // Compared line by line so a failure names the literal, not a 300 kB
    // diff; a broken rule would hit thousands of names, so only a few are shown.
    std::size_t expected_at = 0, actual_at = 0, mismatches = 0;
    for (const std::string& name : names) {
      // expected_end is never npos here, because every name added one newline-terminated line to
      // expected.
      std::size_t expected_end = expected.find('\n', expected_at);
      std::size_t actual_end = run.out.find('\n', actual_at);
      ASSERT_NE(actual_end, std::string::npos) << "output ends early";
      std::string want = expected.substr(expected_at, expected_end - expected_at);
      std::string got = run.out.substr(actual_at, actual_end - actual_at);
      // The increment runs only on a mismatch, so every mismatch is counted while just the first
      // ten are reported.
      if (got != want && ++mismatches <= 10) {
        ADD_FAILURE() << "literal " << c_string_literal(name) << " reads back as " << got
                      << ", want " << want;
      }
      expected_at = expected_end + 1;
      actual_at = actual_end + 1;
    }
    EXPECT_EQ(mismatches, 0u);
    // Ensures the program printed no lines beyond those for the names.
    EXPECT_EQ(actual_at, run.out.size());
  }
}

}  // namespace
}  // namespace podwright
