#include "output/deferred_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

#include "output/output_file.h"
#include "test_support.h"

namespace podwright {
namespace {

struct EndCase {
  std::string_view text;
  std::string_view line_start;
  std::optional<std::size_t> end;
};

TEST(OmittedLineEnd, IsWhereTheFirstLineThatBeginsSoEnds) {
  const EndCase cases[] = {
      {"a\n * T at 1\nb\n", " * T at ", 12},
      {" * T at 1\nb\n", " * T at ", 10},
      {"a\n * T at 1\n * T at 2\n", " * T at ", 12},
      {"a * T at 1\n", " * T at ", std::nullopt},  // not at a line's start
      {"a\n * T at 1", " * T at ", std::nullopt},  // it does not end
      {"a\nb\n", " * T at ", std::nullopt},
      {"anything", "", 0},
  };
  for (const EndCase& c : cases) EXPECT_EQ(omitted_line_end(c.text, c.line_start), c.end) << c.text;
}

constexpr std::string_view kTimeLine = " * at ";

// An existing output and the text a run would write over it.
struct TextCase {
  const char* name;
  std::string existing;
  std::string text;
  std::string_view line_start = kTimeLine;
  bool only_the_time = false;  // the texts differ in the left-out line alone
};

std::string banner(std::string_view time) {
  return "/*\n * head\n * at " + std::string(time) + "\n */\n";
}

std::string body(std::size_t size, char last = 'z') {
  std::string text = testing::pattern(size, 3);
  std::replace(text.begin(), text.end(), '\n', '.');
  if (!text.empty()) text.back() = last;
  return text;
}

std::vector<TextCase> text_cases() {
  const std::string long_body = body(300'000);
  // One line, so that the banner's time line begins at byte 4090.
  const std::string across_step = body(4078) + "\n";
  const std::string forty_kib = body(40'000) + "\n";
  return {
      {"OnlyTheTime", banner("1") + long_body, banner("2") + long_body, kTimeLine, true},
      {"BeforeTheTime", "/*\n * HEAD\n * at 1\n */\n" + long_body, banner("2") + long_body},
      {"RightAfterTheTime", banner("1") + long_body, banner("2") + "*" + long_body.substr(1)},
      {"AtTheVeryEnd", banner("1") + long_body, banner("2") + body(300'000, 'y')},
      {"Shorter", banner("1") + long_body, banner("2") + long_body.substr(0, 200'000)},
      {"Longer", banner("1") + long_body, banner("2") + long_body + "more"},
      {"NoLineLeftOutAndTheSame", long_body, long_body, ""},
      {"NoLineLeftOutAndLate", long_body, body(300'000, 'y'), ""},
      {"ExistingWithoutTheLine", "/*\n */\n" + long_body, banner("2") + long_body},
      {"NewWithoutTheLine", banner("1") + long_body, "/*\n */\n" + long_body},
      {"TheLineFarAhead", banner("1") + long_body, long_body + banner("2")},
      // The existing head is read a few KiB at a time: a line across the
      // first step, and one far into the head.
      {"TheLineAcrossTheFirstStep", across_step + banner("1") + long_body,
       across_step + banner("2") + long_body, kTimeLine, true},
      {"TheLineFortyKiBIn", forty_kib + banner("1") + long_body,
       forty_kib + banner("2") + long_body, kTimeLine, true},
      {"TheLineFortyKiBInAndLate", forty_kib + banner("1") + long_body,
       forty_kib + banner("2") + body(300'000, 'y')},
  };
}

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Texts that differ outside the left-out line replace the output with the
// new text exactly; those that do not leave it as it was, inode and all.
// Written in pieces of several sizes, as a stream hands them over.
class Deferred : public ::testing::TestWithParam<TextCase> {};

TEST_P(Deferred, LeavesTheSameTextAloneAndWritesAnyOtherWhole) {
  const TextCase& c = GetParam();
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{7}}) {
    if (piece == 7 && c.text.size() > 100'000) continue;  // a million calls say nothing more
    testing::TempDir dir;
    const auto path = dir.write("out.c", c.existing);
    testing::set_old_date(path);
    const testing::FileState before = testing::file_state(path);
    OutputFile output(path.c_str(), KeepUnchanged{c.line_start});
    ASSERT_TRUE(output.write([&](std::FILE* out) {
      std::setvbuf(out, nullptr, _IONBF, 0);
      for (std::size_t at = 0; at < c.text.size(); at += piece) {
        const std::string_view part = std::string_view(c.text).substr(at, piece);
        std::fwrite(part.data(), 1, part.size(), out);
      }
    }));
    const bool same = c.text == c.existing || c.only_the_time;
    if (same) {
      EXPECT_EQ(testing::file_state(path), before) << piece;
    } else {
      EXPECT_EQ(testing::read_file(path), c.text) << piece;
    }
    EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"out.c"}) << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, Deferred, ::testing::ValuesIn(text_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace podwright
