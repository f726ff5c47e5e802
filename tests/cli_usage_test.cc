// Command forms that yield the usage text, run through the built binary.
#include <gtest/gtest.h>

#include "test_support.h"

namespace podwright::testing {
namespace {

std::string usage_for(const std::string& program) {
  const std::string p = program;
  return "Usage:\n"
         "  " +
         p +
         " <capsules_dir> <output.c>            build capsule C source\n"
         "  " +
         p +
         " --string-arena <capsules_dir> <output.c>\n"
         "                                          the same, arena as one string literal\n"
         "  " +
         p +
         " --lint <capsules_dir>                lint all .4th files\n"
         "  " +
         p +
         " --manifest <capsules_dir>            print block manifest (stdout)\n"
         "  " +
         p +
         " --manifest <capsules_dir> <out.md>   write block manifest to file\n"
         "\n"
         "Lint checks (per .4th file):\n"
         "  - each block opens with 'Block N'\n"
         "  - every line <= 64 chars\n"
         "  - no more than 16 content lines per block\n"
         "  - every line terminated with newline\n"
         "\n"
         "Manifest output:\n"
         "  - capsule summary (name, blocks claimed, xxHash64)\n"
         "  - block map sorted by LBN with conflict detection\n"
         "  - conflict register\n"
         "  xxHash64 column is the anchor for Ed25519 fingerprints (Phase 8 PKI).\n"
         "\n"
         "Names are colon-separated relative paths (e.g. core:init.4th).\n"
         "Files whose encoded name exceeds 511 bytes are skipped with a warning.\n";
}

TEST(CliUsage, DescriptionsStartInOneColumn) {
  std::string usage = usage_for("%s");
  for (const char* word : {"build capsule", "the same", "lint all", "print block", "write block"}) {
    std::size_t at = usage.find(word);
    ASSERT_NE(at, std::string::npos) << word;
    std::size_t line_start = usage.rfind('\n', at) + 1;
    EXPECT_EQ(at - line_start, 42u) << word;
  }
}

class CliUsageForm : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CliUsageForm, PrintsUsageAndFails) {
  TempDir dir;
  std::vector<std::string> args = GetParam();
  for (std::string& arg : args) {
    if (arg == "DIR") arg = dir.str();
  }
  RunResult result = run_podwright(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, usage_for("podwright"));
  // Nothing is written: no output file appears for any of these forms.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CliUsageForm,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--lint"},
                      std::vector<std::string>{"--manifest"}, std::vector<std::string>{"DIR"},
                      std::vector<std::string>{"--lint", "DIR", "DIR/out"},
                      std::vector<std::string>{"DIR", "DIR/out.c", "extra"},
                      std::vector<std::string>{"--LINT", "DIR", "DIR/out.c"},
                      std::vector<std::string>{"--manifest=x", "DIR", "DIR/out.md"},
                      std::vector<std::string>{"--lint", "DIR", "a", "b"},
                      std::vector<std::string>{"DIR", "a", "b", "c"},
                      std::vector<std::string>{"--HELP"}, std::vector<std::string>{"-h"},
                      std::vector<std::string>{"--help="}, std::vector<std::string>{"-V"},
                      std::vector<std::string>{"--Version"}));

// Asked for, the usage goes to standard output with status 0, so that
// `podwright --help | less` shows it; only the word alone asks for it.
TEST(CliUsage, HelpPrintsTheUsageOnStandardOutput) {
  RunResult result = run_podwright({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usage_for("podwright"));
  EXPECT_EQ(result.err, "");

  result = run_program(podwright_binary(), {"/opt/tools/pw", "--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usage_for("/opt/tools/pw"));
}

TEST(CliUsage, VersionPrintsTheProjectVersion) {
  RunResult result = run_podwright({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string("podwright ") + PODWRIGHT_VERSION + "\n");
  EXPECT_EQ(result.err, "");
}

// A pipe or file that takes nothing must not pass for a printed text.
TEST(CliUsage, HelpAndVersionOnAFullStandardOutputFail) {
  for (const char* word : {"--help", "--version"}) {
    RunResult result = run_program(
        "/bin/sh", {"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", podwright_binary(), word});
    EXPECT_EQ(result.status, 1) << word;
    EXPECT_EQ(result.err,
              "podwright: ERROR: failed to write standard output: No space left on device\n")
        << word;
  }
}

// With one more argument either word is a tree to build; with two, the usage
// on standard error as before.
TEST(CliUsage, HelpAndVersionWithMoreArgumentsReadAsBefore) {
  for (const char* word : {"--help", "--version"}) {
    TempDir dir;
    RunOptions in_dir;
    in_dir.cwd = dir.str();
    RunResult result = run_podwright({word, "out.c"}, in_dir);
    EXPECT_EQ(result.status, 1) << word;
    EXPECT_EQ(result.out, "") << word;
    EXPECT_EQ(result.err.rfind(std::string("podwright: scanning ") + word + "\n", 0), 0u)
        << word << ": " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.c")) << word;

    result = run_podwright({word, "a", "b"});
    EXPECT_EQ(result.status, 1) << word;
    EXPECT_EQ(result.out, "") << word;
    EXPECT_EQ(result.err, usage_for("podwright")) << word;
  }
}

TEST(CliUsage, ProgramNameComesFromTheArgumentVector) {
  RunResult result = run_program(podwright_binary(), {"/opt/tools/pw"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, usage_for("/opt/tools/pw"));
}

TEST(CliUsage, EmptyArgumentVectorNamesTheProgram) {
  RunResult result = run_program(podwright_binary(), {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, usage_for("podwright"));
}

}  // namespace
}  // namespace podwright::testing
