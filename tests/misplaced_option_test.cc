// Command lines that are forms of the tool but most likely slips: an option
// misspelled or put after the paths, which the tool takes as a path. Each
// run goes on as its form says; only a hint or a warning on standard error
// tells the user. (The manifest's unused arguments are warned of in
// manifest_mode_test.)
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

// Every run works in a folder holding the tree `caps` (one block file), a
// folder named `-d` holding one payload, and a file named `-f`; paths are
// given relative to it, as a user types them.
class SlipFolder {
 public:
  SlipFolder() {
    dir_.write("caps/init.4th", kInit);
    dir_.write("-d/a.bin", "a");
    dir_.write("-f", "f");
    options_.cwd = dir_.str();
    options_.env = {"SOURCE_DATE_EPOCH=0"};
  }
  RunResult run(const std::vector<std::string>& args) const {
    return run_podwright(args, options_);
  }
  fs::path path(const std::string& relative) const { return dir_.path() / relative; }

  static constexpr char kInit[] = "Block 2048\n: a ;\n";

 private:
  TempDir dir_;
  RunOptions options_;
};

struct WalkCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;  // the whole standard error
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << ' ';
}

class MissingDirectory : public ::testing::TestWithParam<WalkCase> {};

// A capsule directory that does not exist gets the hint only when its name
// begins with '-'; the run fails as before and writes nothing.
TEST_P(MissingDirectory, HintsAtAnOptionOnlyForANameBeginningWithADash) {
  SlipFolder folder;
  RunResult result = folder.run(GetParam().args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_FALSE(fs::exists(folder.path("out.c")));
}

INSTANTIATE_TEST_SUITE_P(
    Slips, MissingDirectory,
    ::testing::Values(
        WalkCase{
            "MisspelledOption",
            {"--lnt", "out.c"},
            build_scanning("--lnt") + cannot_walk_option_hint("--lnt", ENOENT) + scan_failed()},
        WalkCase{"ShortOption",
                 {"-h", "out.c"},
                 build_scanning("-h") + cannot_walk_option_hint("-h", ENOENT) + scan_failed()},
        WalkCase{
            "MisspelledOptionAfterForm",
            {"--string-arena", "--lnt", "out.c"},
            build_scanning("--lnt") + cannot_walk_option_hint("--lnt", ENOENT) + scan_failed()},
        WalkCase{"MisspelledOptionToLint",
                 {"--lint", "--lnt"},
                 lint_scanning("--lnt") + cannot_walk_option_hint("--lnt", ENOENT) + scan_failed()},
        WalkCase{"MisspelledOptionToManifest",
                 {"--manifest", "--lnt"},
                 cannot_walk_option_hint("--lnt", ENOENT) + scan_failed()},
        // Below a folder or a file named like an option: the directory still
        // does not exist.
        WalkCase{
            "BelowFolderNamedLikeOption",
            {"-d/caps", "out.c"},
            build_scanning("-d/caps") + cannot_walk_option_hint("-d/caps", ENOENT) + scan_failed()},
        WalkCase{"BelowFileNamedLikeOption",
                 {"-f/caps", "out.c"},
                 build_scanning("-f/caps") + cannot_walk_option_hint("-f/caps", ENOTDIR) +
                     scan_failed()},
        // Written as a path, it was meant as one.
        WalkCase{"WrittenAsPath",
                 {"./--lnt", "out.c"},
                 build_scanning("./--lnt") + cannot_walk("./--lnt", ENOENT) + scan_failed()},
        WalkCase{"PlainName",
                 {"nothing", "out.c"},
                 build_scanning("nothing") + cannot_walk("nothing", ENOENT) + scan_failed()}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder that is there is built whatever its name.
TEST(MisplacedOption, ExistingDirectoryNamedLikeAnOptionIsBuiltInSilence) {
  SlipFolder folder;
  RunResult result = folder.run({"-d", "out.c"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, build_log("-d", progress_line("a.bin", "a"), 1, "out.c"));
  EXPECT_TRUE(fs::exists(folder.path("out.c")));
}

// An output path that begins with '-' is written as the form says, after one
// warning before the scanning line; written as a path, it gets none.
TEST(MisplacedOption, OutputNamedLikeAnOptionIsWrittenAfterAWarning) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    bool warned;
  };
  const std::string progress = progress_line("init.4th", SlipFolder::kInit, CapsuleKind::kInit);
  for (const Case& c : {
           Case{{"caps", "--lint"}, "--lint", true},
           Case{{"caps", "-"}, "-", true},
           Case{{"--string-arena", "caps", "--incbin-arena"}, "--incbin-arena", true},
           Case{{"--incbin-arena", "caps", "-o.c"}, "-o.c", true},
           Case{{"--depfile", "out.d", "caps", "--lint"}, "--lint", true},
           Case{{"caps", "./--lint"}, "./--lint", false},
       }) {
    SlipFolder folder;
    RunResult result = folder.run(c.args);
    EXPECT_EQ(result.status, 0) << c.output;
    EXPECT_EQ(result.out, "") << c.output;
    EXPECT_EQ(result.err, (c.warned ? output_named_like_option(c.output) : "") +
                              build_log("caps", progress, 1, c.output));
    EXPECT_TRUE(fs::is_regular_file(folder.path(c.output))) << c.output;
  }
}

}  // namespace
}  // namespace podwright::testing
