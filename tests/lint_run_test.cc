// The lint run end to end: result lines, counters, summary and status.
// (Entries the user may not read are in unreadable_entry_test.cc.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

// Content that lints clean: one header and one body line, each ending in a line feed. 2047 and
// 5120 are reported out of range below, so 2048 sits just inside the accepted numbers.
const std::string kGoodBlock = "Block 2048\n: nip swap drop ;\n";

TEST(LintRun, SinglePassingFileWithTrailingSlashArgument) {
  TempDir dir;
  dir.write("core/stack.4th", kGoodBlock);
  RunResult result = run_podwright({"--lint", dir.str() + "/core//"});
  EXPECT_EQ(result.status, 0);
  // Lint mode writes nothing to standard output; every result line goes to standard error.
  EXPECT_EQ(result.out, "");
  // The scanning line keeps the argument; walk paths drop its trailing slashes.
  EXPECT_EQ(result.err, lint_scanning(dir.str() + "/core//") +
                            lint_pass(dir.str() + "/core/stack.4th") + lint_summary(1, 0, 0));
}

TEST(LintRun, CountsFilesFailingAndViolations) {
  TempDir dir;
  const std::string base = dir.str();
  const std::string a = base + "/a.4th", b = base + "/b.4th", c = base + "/c.4th";
  dir.write("a.4th", kGoodBlock);
  // Two headers, both out of range: one violation per header line, so b.4th counts two.
  dir.write("b.4th", "Block 2047\nBlock 5120\n");
  dir.write("c.4th", "Block 1\nBlock 2\nBlock 3");
  RunResult result = run_podwright({"--lint", base});
  // Status is 1 once any file fails; the summary counts 3 files, 2 failing and 2 + 4 = 6
  // violations.
  EXPECT_EQ(result.status, 1);
  // The walk visits a folder's entries in name order, whatever order the
  // file system lists them in.
  EXPECT_EQ(result.err, lint_scanning(base) + lint_pass(a) +  //
                            block_out_of_range(b, 1, 2047) +  //
                            block_out_of_range(b, 2, 5120) +  //
                            lint_fail(b, 2) +                 //
                            block_out_of_range(c, 1, 1) +     //
                            block_out_of_range(c, 2, 2) +     //
                            unterminated_line(c, 3) +         //
                            block_out_of_range(c, 3, 3) +     //
                            lint_fail(c, 4) + lint_summary(3, 2, 6));
}

TEST(LintRun, OneViolationIsSingular) {
  TempDir dir;
  dir.write("x.4th", "Block 2048\nno newline");
  const std::string x = dir.str() + "/x.4th";
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + unterminated_line(x, 2) + lint_fail(x, 1) +
                            lint_summary(1, 1, 1));
}

TEST(LintRun, EmptyBlockFilePassesUnvalidated) {
  TempDir dir;
  // A file with no bytes gets its own pass line rather than a violation, and still counts as one
  // file checked.
  dir.write("empty.4th", "");
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + lint_pass_empty(dir.str() + "/empty.4th") +
                            lint_summary(1, 0, 0));
}

TEST(LintRun, PassesOverWhatIsNoVisibleBlockFile) {
  // Each entry below falls short of a visible regular file named exactly "*.4th": a wrong,
  // upper-case or extra suffix, a hidden name, symbolic links to a file and to a folder, and a
  // FIFO.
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
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + lint_pass(dir.str() + "/.hidden/inside.4th") +
                            lint_summary(1, 0, 0));
}

TEST(LintRun, FailingFileDoesNotStopTheWalk) {
  TempDir dir;
  dir.write("a/bad.4th", "Block 99\n");
  dir.write("a/b/good.4th", kGoodBlock);
  // Walked after the failing file ("b" < "bad.4th" < "c.4th").
  dir.write("a/c.4th", kGoodBlock);
  const std::string bad = dir.str() + "/a/bad.4th";
  RunResult result = run_podwright({"--lint", dir.str()});
  // The failing file sets status 1, but the walk goes on past it: 3 files, 1 failing, 1 violation.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + lint_pass(dir.str() + "/a/b/good.4th") +
                            block_out_of_range(bad, 1, 99) + lint_fail(bad, 1) +
                            lint_pass(dir.str() + "/a/c.4th") + lint_summary(3, 1, 1));
}

TEST(LintRun, MissingDirectoryFailsTheScan) {
  TempDir dir;
  const std::string missing = dir.str() + "/nowhere";
  RunResult result = run_podwright({"--lint", missing});
  EXPECT_EQ(result.status, 1);
  // A path that does not exist stops the scan: the walk error carries ENOENT, then comes the scan
  // failure, and no summary line follows.
  EXPECT_EQ(result.err, lint_scanning(missing) + cannot_walk(missing, ENOENT) + scan_failed());
}

TEST(LintRun, EmptyDirectoryArgumentFailsTheScan) {
  // An empty argument is taken as a path and fails like a missing one, with ENOENT.
  RunResult result = run_podwright({"--lint", ""});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning("") + cannot_walk("", ENOENT) + scan_failed());
}

TEST(LintRun, OptionWordAsDirectoryIsTheOption) {
  TempDir dir;
  dir.write("out.c/x.4th", kGoodBlock);
  RunOptions in_dir;
  in_dir.cwd = dir.str();
  // A relative directory is resolved from the working directory set in RunOptions, and result
  // paths keep the relative form as given.
  RunResult result = run_podwright({"--lint", "out.c"}, in_dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, lint_scanning("out.c") + lint_pass("out.c/x.4th") + lint_summary(1, 0, 0));
  // "--lint" is read as the option and never as the name of a file to create in the working
  // directory.
  EXPECT_FALSE(fs::exists(dir.path() / "--lint"));
}

}  // namespace
}  // namespace podwright::testing
