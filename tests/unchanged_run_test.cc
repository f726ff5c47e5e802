// A run whose outputs would not change writes nothing at all: no hidden
// temporary is made (not even the incbin form's arena file), nothing is
// renamed or removed, and the files keep their inode and date. Watched through strace, as a build
// tool without restat reruns podwright after every touch and each such run should cost little more
// than reading the old output.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

struct UnchangedCase {
  const char* name;
  std::vector<std::string> form;  // the words before the tree
  const char* output;
  bool fixed_epoch;
};

void PrintTo(const UnchangedCase& c, std::ostream* os) { *os << c.name; }

// The calls that make, replace or remove a file in `folder`, as strace -f
// prints them (a sanitizer's runtime makes files of its own elsewhere).
std::vector<std::string> writing_calls(const std::string& log, const std::string& folder) {
  std::vector<std::string> found;
  const std::regex writes(R"((O_CREAT|\brename|\bunlink|\blink|\bcreat\b|\btruncate|O_TRUNC))");
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (std::regex_search(line, writes) && line.find(folder) != std::string::npos) {
      found.push_back(line);
    }
    start = end + 1;
  }
  return found;
}

class UnchangedRun : public ::testing::TestWithParam<UnchangedCase> {};

TEST_P(UnchangedRun, CreatesRenamesAndRemovesNothing) {
  const std::string strace = find_program("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const UnchangedCase& c = GetParam();
  TempDir dir;
  dir.write("caps/a.4th", "Block 2048\n: one ;\n");
  dir.write("caps/sub/logo.bin", pattern(3 << 20, 7));  // more than one piece of text
  dir.mkdir("out");
  const std::string output = dir.str() + "/out/" + c.output;
  const std::string depfile = dir.str() + "/out/out.d";
  std::vector<std::string> args = {"--depfile", depfile};
  for (const std::string& word : c.form) args.push_back(word);
  args.push_back(dir.str() + "/caps");
  args.push_back(output);
  RunOptions options;
  options.env.push_back(c.fixed_epoch ? "SOURCE_DATE_EPOCH=86400" : "SOURCE_DATE_EPOCH");
  ASSERT_EQ(run_podwright(args, options).status, 0);
  set_old_date(output);
  set_old_date(depfile);
  const FileState before = file_state(output);
  const FileState depfile_before = file_state(depfile);

  const std::string log = dir.str() + "/calls.log";
  std::vector<std::string> traced = {"strace",      "-f", "-qq", "-e",
                                     "signal=none", "-o", log,   podwright_binary()};
  traced.insert(traced.end(), args.begin(), args.end());
  // LeakSanitizer cannot run under a tracer.
  options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const RunResult result = run_program(strace, traced, options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(file_state(output), before);
  EXPECT_EQ(file_state(depfile), depfile_before);
  EXPECT_EQ(writing_calls(read_file(log), dir.str()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    TextForms, UnchangedRun,
    ::testing::Values(
        UnchangedCase{"ByteList", {}, "out.c", false},
        UnchangedCase{"ByteListAtAFixedTime", {}, "out.c", true},
        UnchangedCase{"StringArena", {"--string-arena"}, "out.c", false},
        UnchangedCase{"Aligned", {"--align", "64", "--string-arena"}, "out.c", false},
        UnchangedCase{"IncbinArena", {"--incbin-arena"}, "out.c", false},
        UnchangedCase{"IncbinArenaAligned", {"--align", "4096", "--incbin-arena"}, "out.c", true},
        UnchangedCase{"Manifest", {"--manifest"}, "out.md", false},
        UnchangedCase{"ManifestAtAFixedTime", {"--manifest"}, "out.md", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace podwright::testing
