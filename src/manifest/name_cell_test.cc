#include "manifest/name_cell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

using testing::bytes;

// The buffer is exactly as large as promised, so the sanitizer build catches
// a cell that outgrows it.
std::string cell(const std::string& name) {
  std::vector<char> text(name_cell_capacity(name.size()));
  return std::string(text.data(), write_name_cell(name, text.data()));
}

struct CellCase {
  const char* label;
  std::string name;
  std::string cell;
};

void PrintTo(const CellCase& c, std::ostream* os) { *os << c.label; }

class NameCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(NameCell, WritesTheExpectedCodeSpan) { EXPECT_EQ(cell(GetParam().name), GetParam().cell); }

INSTANTIATE_TEST_SUITE_P(
    Cases, NameCell,
    ::testing::Values(CellCase{"plain", "core:init.4th", "`core:init.4th`"},
                      CellCase{"utf8_stands", "caf\xC3\xA9.4th", "`caf\xC3\xA9.4th`"},
                      // Emphasis, HTML and entities mean nothing inside a code span.
                      CellCase{"markdown_inline", "*a*_b_<b>&amp;", "`*a*_b_<b>&amp;`"},
                      // A leading and trailing space is dropped by the renderer; such a
                      // name is still written as it always was.
                      CellCase{"spaces_unchanged", " a ", "` a `"},
                      CellCase{"pipe", "a|b.4th", "`a\\|b.4th`"},
                      CellCase{"two_pipes", "||", "`\\|\\|`"},
                      // The name's own backslash is shown as \x5c, so the one before "|" is
                      // always the escape (pandoc reads "\\" and then a border otherwise).
                      CellCase{"backslash_pipe", "a\\|b", "`a\\x5c\\|b`"},
                      CellCase{"backslash_pipe_4th", "\\|.4th", "`\\x5c\\|.4th`"},
                      CellCase{"backslash_alone", "a\\b", "`a\\x5cb`"},
                      CellCase{"c1_control", "a\xC2\x9B!", "`a\\xc2\\x9b!`"},
                      CellCase{"inner_backtick", "x`y.4th", "``x`y.4th``"},
                      CellCase{"inner_double_backtick", "x``y", "```x``y```"},
                      CellCase{"runs_of_one_and_three", "a`b```c", "````a`b```c````"},
                      CellCase{"leading_backtick", "`q.4th", "`` `q.4th ``"},
                      CellCase{"trailing_backtick", "q.4th`", "`` q.4th` ``"},
                      CellCase{"both_ends", "`q`", "`` `q` ``"},
                      CellCase{"only_backticks", "``", "``` `` ```"},
                      CellCase{"backtick_and_pipe", "`|", "`` `\\| ``"},
                      CellCase{"tab_cr_lf", "a\tb\rc\nd", "`a\\x09b\\x0dc\\x0ad`"},
                      CellCase{"not_utf8", bytes({'a', 0xFF, 0xC3}), "`a\\xff\\xc3`"},
                      CellCase{"bidi_control", "x\xE2\x80\xAE.4th", "`x\\xe2\\x80\\xae.4th`"},
                      CellCase{"escape_then_pipe", bytes({0x80, '|'}), "`\\x80\\|`"}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.label; });

TEST(NameCell, LongestNamesFitTheirRoom) {
  const std::string ticks(511, '`');
  EXPECT_EQ(cell(ticks), std::string(512, '`') + " " + ticks + " " + std::string(512, '`'));
  const std::string bad(511, '\xFF');
  std::string escaped;
  for (int i = 0; i < 511; ++i) escaped += "\\xff";
  EXPECT_EQ(cell(bad), "`" + escaped + "`");
}

}  // namespace
}  // namespace podwright
