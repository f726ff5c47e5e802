// The lint run end to end: result lines, counters, summary and status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kGoodBlock = "Block 2048\n: nip swap drop ;\n";

std::string scanning(const std::string& dir) { return "podwright lint: scanning " + dir + "\n"; }

std::string summary(int files, int failing, int violations) {
  return "podwright lint: " + std::to_string(files) + " file(s), " + std::to_string(failing) +
         " failing, " + std::to_string(violations) + " violation(s)  [" +
         (violations > 0 ? "FAIL" : "ALL PASS") + "]\n";
}

// The walk delivers a directory's entries in the file system's own order, so
// when a tree holds several block files each file's group of lines may come
// in any order; within a group the order is fixed.
void expect_groups_in_any_order(const std::string& err, const std::string& head,
                                std::vector<std::string> groups, const std::string& tail) {
  std::sort(groups.begin(), groups.end());
  do {
    std::string candidate = head;
    for (const std::string& group : groups) candidate += group;
    if (candidate + tail == err) return;
  } while (std::next_permutation(groups.begin(), groups.end()));
  ADD_FAILURE() << "unexpected output:\n" << err;
}

TEST(LintRun, SinglePassingFileWithTrailingSlashArgument) {
  TempDir dir;
  dir.write("core/stack.4th", kGoodBlock);
  RunResult result = run_podwright({"--lint", dir.str() + "/core//"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // The scanning line keeps the argument; walk paths drop its trailing slashes.
  EXPECT_EQ(result.err, scanning(dir.str() + "/core//") + "  PASS: " + dir.str() +
                            "/core/stack.4th\n" + summary(1, 0, 0));
}

TEST(LintRun, CountsFilesFailingAndViolations) {
  TempDir dir;
  const std::string base = dir.str();
  dir.write("a.4th", kGoodBlock);
  dir.write("b.4th", "Block 2047\nBlock 5120\n");
  dir.write("c.4th", "Block 1\nBlock 2\nBlock 3");
  RunResult result = run_podwright({"--lint", base});
  EXPECT_EQ(result.status, 1);
  expect_groups_in_any_order(result.err, scanning(base),
                             {"  PASS: " + base + "/a.4th\n",
                              "podwright: ERROR: " + base +
                                  "/b.4th:1: block 2047 out of user range [2048, 5120)\n"
                                  "podwright: ERROR: " +
                                  base +
                                  "/b.4th:2: block 5120 out of user range [2048, 5120)\n"
                                  "  FAIL: " +
                                  base + "/b.4th  (2 violations)\n",
                              "podwright: ERROR: " + base +
                                  "/c.4th:1: block 1 out of user range [2048, 5120)\n"
                                  "podwright: ERROR: " +
                                  base +
                                  "/c.4th:2: block 2 out of user range [2048, 5120)\n"
                                  "podwright: ERROR: " +
                                  base +
                                  "/c.4th:3: unterminated line (missing newline)\n"
                                  "podwright: ERROR: " +
                                  base +
                                  "/c.4th:3: block 3 out of user range [2048, 5120)\n"
                                  "  FAIL: " +
                                  base + "/c.4th  (4 violations)\n"},
                             summary(3, 2, 6));
}

TEST(LintRun, OneViolationIsSingular) {
  TempDir dir;
  dir.write("x.4th", "Block 2048\nno newline");
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, scanning(dir.str()) + "podwright: ERROR: " + dir.str() +
                            "/x.4th:2: unterminated line (missing newline)\n  FAIL: " + dir.str() +
                            "/x.4th  (1 violation)\n" + summary(1, 1, 1));
}

TEST(LintRun, EmptyBlockFilePassesUnvalidated) {
  TempDir dir;
  dir.write("empty.4th", "");
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, scanning(dir.str()) + "  PASS: " + dir.str() + "/empty.4th  (empty)\n" +
                            summary(1, 0, 0));
}

TEST(LintRun, PassesOverWhatIsNoVisibleBlockFile) {
  TempDir dir;
  dir.write("notes.txt", "Block 1\n");
  dir.write("x.4TH", "Block 1\n");
  dir.write("x.4th.bak", "Block 1\n");
  dir.write(".old.4th", "Block 1\n");
  dir.write("real/target.txt", "Block 1\n");
  fs::create_symlink(dir.path() / "real/target.txt", dir.path() / "link.4th");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "linked-dir.4th");
  ASSERT_EQ(mkfifo((dir.path() / "pipe.4th").c_str(), 0644), 0);
  dir.write(".hidden/inside.4th", kGoodBlock);
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 0);
  // Only the file inside the hidden folder counts: its own name is visible.
  EXPECT_EQ(result.err, scanning(dir.str()) + "  PASS: " + dir.str() + "/.hidden/inside.4th\n" +
                            summary(1, 0, 0));
}

TEST(LintRun, FailingFileDoesNotStopTheWalk) {
  TempDir dir;
  dir.write("a/bad.4th", "Block 99\n");
  dir.write("a/b/good.4th", kGoodBlock);
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("  PASS: " + dir.str() + "/a/b/good.4th\n"), std::string::npos);
  EXPECT_NE(result.err.find("  FAIL: " + dir.str() + "/a/bad.4th  (1 violation)\n"),
            std::string::npos);
  EXPECT_TRUE(result.err.ends_with(summary(2, 1, 1)));
}

TEST(LintRun, MissingDirectoryFailsTheScan) {
  TempDir dir;
  const std::string missing = dir.str() + "/nowhere";
  RunResult result = run_podwright({"--lint", missing});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            scanning(missing) + "podwright: ERROR: cannot walk '" + missing +
                "': No such file or directory\npodwright: ERROR: directory scan failed\n");
}

TEST(LintRun, EmptyDirectoryArgumentFailsTheScan) {
  RunResult result = run_podwright({"--lint", ""});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, scanning("") +
                            "podwright: ERROR: cannot walk '': No such file or directory\n"
                            "podwright: ERROR: directory scan failed\n");
}

TEST(LintRun, OptionWordAsDirectoryIsTheOption) {
  TempDir dir;
  dir.write("out.c/x.4th", kGoodBlock);
  RunOptions in_dir;
  in_dir.cwd = dir.str();
  RunResult result = run_podwright({"--lint", "out.c"}, in_dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, scanning("out.c") + "  PASS: out.c/x.4th\n" + summary(1, 0, 0));
  EXPECT_FALSE(fs::exists(dir.path() / "--lint"));
}

// Tests run as root, which may open anything: these run the tool as nobody.
class LintRunUnprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  }
  TempDir dir;
};

TEST_F(LintRunUnprivileged, FileThatCannotBeOpenedFailsTheRun) {
  fs::path locked = dir.write("locked.4th", kGoodBlock);
  fs::permissions(locked, fs::perms::none);
  RunResult result = run_podwright({"--lint", dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, scanning(dir.str()) + "  ERROR: cannot open '" + dir.str() +
                            "/locked.4th': Permission denied\n" + summary(0, 0, 1));
}

TEST_F(LintRunUnprivileged, UnreadableDirectoryIsReported) {
  dir.write("sealed/x.4th", kGoodBlock);
  fs::permissions(dir.path() / "sealed", fs::perms::owner_all);
  RunResult result = run_podwright({"--lint", dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, scanning(dir.str()) + "  ERROR: cannot read '" + dir.str() +
                            "/sealed': Permission denied\n" + summary(0, 0, 1));
}

TEST_F(LintRunUnprivileged, EntryWithoutStatusIsReported) {
  // A folder that may be listed but not searched: its entries have no status.
  dir.write("listed/x.4th", kGoodBlock);
  fs::permissions(dir.path() / "listed",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::group_read);
  RunResult result = run_podwright({"--lint", dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, scanning(dir.str()) + "  ERROR: cannot read '" + dir.str() +
                            "/listed/x.4th': Permission denied\n" + summary(0, 0, 1));
}

TEST_F(LintRunUnprivileged, HiddenUnreadableEntriesStaySilent) {
  dir.write(".sealed/x.4th", kGoodBlock);
  fs::permissions(dir.path() / ".sealed", fs::perms::owner_all);
  RunResult result = run_podwright({"--lint", dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, scanning(dir.str()) + summary(0, 0, 0));
}

}  // namespace
}  // namespace podwright::testing
