// Lint mode end to end: result lines, counters, summary and status.
// (Entries the user may not read are in unreadable_entry_test.cc.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <regex>

#include "expected_text.h"
#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kGoodBlock = "Block 2048\n: nip swap drop ;\n";

TEST(LintMode, SinglePassingFileWithTrailingSlashArgument) {
  TempDir dir;
  dir.write("core/stack.4th", kGoodBlock);
  RunResult result = run_podwright({"--lint", dir.str() + "/core//"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // The scanning line keeps the argument; walk paths drop its trailing slashes.
  EXPECT_EQ(result.err, lint_scanning(dir.str() + "/core//") +
                            lint_pass(dir.str() + "/core/stack.4th") + lint_summary(1, 0, 0));
}

TEST(LintMode, CountsFilesFailingAndViolations) {
  TempDir dir;
  const std::string base = dir.str();
  const std::string a = base + "/a.4th", b = base + "/b.4th", c = base + "/c.4th";
  dir.write("a.4th", kGoodBlock);
  dir.write("b.4th", "Block 2047\nBlock 5120\n");
  dir.write("c.4th", "Block 1\nBlock 2\nBlock 3");
  RunResult result = run_podwright({"--lint", base});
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

TEST(LintMode, OneViolationIsSingular) {
  TempDir dir;
  dir.write("x.4th", "Block 2048\nno newline");
  const std::string x = dir.str() + "/x.4th";
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + unterminated_line(x, 2) + lint_fail(x, 1) +
                            lint_summary(1, 1, 1));
}

TEST(LintMode, EmptyBlockFilePassesUnvalidated) {
  TempDir dir;
  dir.write("empty.4th", "");
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + lint_pass_empty(dir.str() + "/empty.4th") +
                            lint_summary(1, 0, 0));
}

TEST(LintMode, PassesOverWhatIsNoVisibleBlockFile) {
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

TEST(LintMode, FailingFileDoesNotStopTheWalk) {
  TempDir dir;
  dir.write("a/bad.4th", "Block 99\n");
  dir.write("a/b/good.4th", kGoodBlock);
  // Walked after the failing file ("b" < "bad.4th" < "c.4th").
  dir.write("a/c.4th", kGoodBlock);
  const std::string bad = dir.str() + "/a/bad.4th";
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning(dir.str()) + lint_pass(dir.str() + "/a/b/good.4th") +
                            block_out_of_range(bad, 1, 99) + lint_fail(bad, 1) +
                            lint_pass(dir.str() + "/a/c.4th") + lint_summary(3, 1, 1));
}

TEST(LintMode, MissingDirectoryFailsTheScan) {
  TempDir dir;
  const std::string missing = dir.str() + "/nowhere";
  RunResult result = run_podwright({"--lint", missing});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning(missing) + cannot_walk(missing, ENOENT) + scan_failed());
}

TEST(LintMode, EmptyDirectoryArgumentFailsTheScan) {
  RunResult result = run_podwright({"--lint", ""});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, lint_scanning("") + cannot_walk("", ENOENT) + scan_failed());
}

TEST(LintMode, OptionWordAsDirectoryIsTheOption) {
  TempDir dir;
  dir.write("out.c/x.4th", kGoodBlock);
  RunOptions in_dir;
  in_dir.cwd = dir.str();
  RunResult result = run_podwright({"--lint", "out.c"}, in_dir);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, lint_scanning("out.c") + lint_pass("out.c/x.4th") + lint_summary(1, 0, 0));
  EXPECT_FALSE(fs::exists(dir.path() / "--lint"));
}

// The header an editor's byte-order mark hides: nothing of the file is
// examined, which lint still passes, but now says why.
TEST(LintWarnings, ByteOrderMarkBeforeTheFirstHeader) {
  TempDir dir;
  const std::string line90(90, 'x');
  dir.write("bom.4th",
            "\xEF\xBB\xBF"
            "Block 2200\r\n" +
                line90 + "\r\n" + line90 + "\r\n");
  const std::string bom = dir.str() + "/bom.4th";
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            lint_scanning(dir.str()) +
                not_read_as_header(bom, 1, NearMissReason::kByteOrderMark, "???Block 2200...") +
                lint_pass(bom) + lint_summary(1, 0, 0));
}

// Warnings stand among the file's violations, before its result line, and
// change no count or status.
TEST(LintWarnings, NumberOpenedThreeTimesAndNearMissesAmongViolations) {
  TempDir dir;
  const std::string a = dir.str() + "/a.4th", b = dir.str() + "/b.4th";
  dir.write("a.4th", "Block 2048\n: a ;\nBlock 2048\n: b ;\nBlock 2048\n: c ;\n");
  dir.write("b.4th", "Block 99\nblock 2049\nBlock 3000\n" + std::string(70, 'y') + "\n");
  RunResult result = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            lint_scanning(dir.str()) +                                                    //
                block_opened_again(a, 3, 2048, 1) + block_opened_again(a, 5, 2048, 1) +   //
                lint_pass(a) +                                                            //
                block_out_of_range(b, 1, 99) +                                            //
                not_read_as_header(b, 2, NearMissReason::kCase, "block 2049...") +        //
                content_line_too_long(b, 4, 3000, 1, 70, std::string(40, 'y') + "...") +  //
                lint_fail(b, 2) + lint_summary(2, 1, 2));
}

// Lint looks at one file at a time; a number claimed by two files is the
// manifest's conflict register's to show.
TEST(LintWarnings, SameNumberInTwoFilesIsNoRepeat) {
  TempDir dir;
  const std::string block = "Block 2048\n: nip swap drop ;\n";
  dir.write("a.4th", block);
  dir.write("b.4th", block);
  RunResult lint = run_podwright({"--lint", dir.str()});
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.err, lint_scanning(dir.str()) + lint_pass(dir.str() + "/a.4th") +
                          lint_pass(dir.str() + "/b.4th") + lint_summary(2, 0, 0));
  RunResult manifest = run_podwright({"--manifest", dir.str()}, at_epoch());
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.out, manifest_report({{"a.4th", block, 2048}, {"b.4th", block, 2048}}));
}

TEST(LintWarnings, OnlyLintWarns) {
  TempDir dir;
  dir.write("caps/x.4th",
            "\xEF\xBB\xBF"
            "Block 2048\nBlock 2049\n Block 2050\nBlock 2049\n");
  const std::string out = dir.str() + "/out/out.c";
  fs::create_directory(dir.path() / "out");
  for (Mode mode : {Mode::kBuild, Mode::kManifestToStdout}) {
    SCOPED_TRACE(mode_name(mode));
    RunResult result = run_podwright(mode_arguments(mode, dir.str() + "/caps", out), at_epoch());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err.find("WARNING"), std::string::npos) << result.err;
  }
}

// The report leaves in pieces: one write for each file's lines, or for each
// 64 KiB of them when there are more, never cutting a line and never
// holding lines of two files; the bytes are those of the report as ever.
TEST(LintMode, WritesEachFilesReportWholeInPiecesOfAtMost64KiB) {
  const std::string strace = find_program("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  const std::string base = dir.mkdir("caps").string();
  dir.write("caps/a.4th", kGoodBlock);
  std::string long_lines;  // about 3,000 messages, some 350 KiB of report
  for (int block = 0; block < 200; ++block) {
    long_lines += "Block " + std::to_string(2048 + block) + "\n";
    for (int line = 0; line < 16; ++line) long_lines += std::string(70, 'x') + "\n";
  }
  dir.write("caps/b.4th", long_lines);
  dir.write("caps/c.4th", "Block 2048\n" + std::string(65, 'y') + "\n");
  const RunResult plain = run_podwright({"--lint", base});
  ASSERT_EQ(plain.status, 1);

  const std::string log = dir.str() + "/writes.log";
  // LeakSanitizer cannot run under a tracer; the writes are the same without.
  RunOptions no_leak_check;
  no_leak_check.env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const RunResult traced = run_program(strace,
                                       {"strace", "-qq", "-e", "trace=write", "-e", "signal=none",
                                        "-s", "0", "-o", log, podwright_binary(), "--lint", base},
                                       no_leak_check);
  ASSERT_EQ(traced.status, 1) << traced.err;
  ASSERT_EQ(traced.err, plain.err);

  // The text of each write to standard error, in order.
  std::vector<std::string> writes;
  const std::string calls = read_file(log);
  const std::regex call(R"(write\(2, .*, (\d+)\)\s*=\s*(\d+))");
  std::size_t at = 0;
  for (auto it = std::sregex_iterator(calls.begin(), calls.end(), call);
       it != std::sregex_iterator(); ++it) {
    const std::size_t size = std::stoul((*it)[2]);
    ASSERT_EQ(std::stoul((*it)[1]), size) << "a short write";
    writes.push_back(plain.err.substr(at, size));
    at += size;
  }
  ASSERT_EQ(at, plain.err.size());

  int full_pieces = 0;
  for (const std::string& text : writes) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_LE(text.size(), std::size_t{64} << 10);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "a cut line";
    // A file's result line ends its last piece: no piece holds two files.
    const std::size_t result = std::min(text.find("  PASS: "), text.find("  FAIL: "));
    if (result != std::string::npos) {
      EXPECT_EQ(text.find('\n', result), text.size() - 1);
    } else if (text.find("podwright lint: ") != 0) {
      EXPECT_GT(text.size(), (std::size_t{64} << 10) - 300) << "a piece written before it was full";
      ++full_pieces;
    }
  }
  EXPECT_GE(full_pieces, 4);  // b.4th's report, before its last piece
  // The scanning line, a.4th, b.4th's full pieces and its last, c.4th, the summary.
  EXPECT_EQ(writes.size(), 1u + 1u + full_pieces + 1u + 1u + 1u);
}

}  // namespace
}  // namespace podwright::testing
