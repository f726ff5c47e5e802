// Faults around a run rather than in its input: an output that fails part
// way, or a full standard output that only one mode writes to. Each case
// checks the whole of standard error, the exit status, and that no output
// file is left behind where the run failed. (Trees that the user running the
// tool may not read have their own table, in unreadable_entry_test.cc.)
#include <gtest/gtest.h>

#include <cerrno>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kFaultBlock = "Block 2048\n";

RunResult run_with_size_limit(int blocks, const std::vector<std::string>& args) {
  return run_podwright_in_shell(file_size_limit(blocks), args);
}

TEST(OutputFault, TruncatedManifestFileIsRemoved) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write("caps/f" + decimal(i) + ".4th", kFaultBlock);
  const std::string out = dir.str() + "/MANIFEST.auto.md";
  RunResult result = run_with_size_limit(1, {"--manifest", dir.str() + "/caps", out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, failed_to_write(out, EFBIG));
  EXPECT_FALSE(fs::exists(out));
}

TEST(OutputFault, ManifestThatFitsIsKeptUnderTheSameLimit) {
  // The limit alone is no failure: a report below it is written whole.
  TempDir dir;
  dir.mkdir("caps");
  const std::string out = dir.str() + "/MANIFEST.auto.md";
  RunResult result = run_with_size_limit(4, {"--manifest", dir.str() + "/caps", out});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, manifest_written(out, 0));
  EXPECT_EQ(read_file(out), empty_manifest());
}

RunResult run_with_full_stdout(const std::vector<std::string>& args) {
  return run_podwright_in_shell("exec \"$0\" \"$@\" >/dev/full", args);
}

TEST(OutputFault, FullStandardOutputDoesNotConcernBuildOrLint) {
  // Only a manifest without an output path writes to standard output (that
  // case has its own test); the other modes must not notice that it is full.
  TempDir dir;
  dir.write("caps/a.4th", kFaultBlock);
  const std::string caps = dir.str() + "/caps";
  RunResult lint = run_with_full_stdout({"--lint", caps});
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.err, lint_scanning(caps) + lint_pass(caps + "/a.4th") + lint_summary(1, 0, 0));
  const std::string out = dir.str() + "/out.c";
  RunResult build = run_with_full_stdout({caps, out});
  EXPECT_EQ(build.status, 0);
  EXPECT_EQ(build.err, build_log(caps, progress_line("a.4th", kFaultBlock), 1, out));
  EXPECT_TRUE(fs::is_regular_file(out));
}

}  // namespace
}  // namespace podwright::testing
