// Manifest mode end to end: what reaches standard output, the report file and
// standard error, and the exit status, for each destination and fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hash/xxhash64.h"
#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

// The banner as written for SOURCE_DATE_EPOCH=0, which fixed_clock sets for every run made through
// manifest(), so whole reports compare byte for byte.
const std::string& kBanner = manifest_banner_at_epoch();

const std::string kSummaryHead =
    "## Capsule Summary\n\n"
    "| Capsule | Blocks claimed | xxHash64 |\n"
    "|---------|----------------|----------|\n";

// It starts with a blank line because it follows the summary rows directly.
const std::string kMapHead =
    "\n## Block Map (sorted by LBN)\n\n"
    "| LBN | Capsule | xxHash64 | Status |\n"
    "|-----|---------|----------|--------|\n";

// This section appears whenever no block number is claimed by two capsules.
const std::string kNoConflicts = "\n## Conflicts\n\nNone.\n\n";

// The count is the number of capsules in the summary table: skipped block files are not counted,
// as FullTableSkipsTheRestWithAWarningEach shows with 256 of 300.
std::string closing(int count) {
  return "---\n*" + std::to_string(count) +
         " capsule(s) scanned.  Re-run `podwright --manifest <dir>` to refresh.*\n";
}

// The report of a tree with no listable capsule: headings and table heads with no rows, "None."
// under Conflicts and a count of 0. A tree whose only block files are skipped gives the same text.
const std::string kEmptyReport = kBanner + kSummaryHead + kMapHead + kNoConflicts + closing(0);

// MalformedSourceDateEpochStopsBeforeTheWalk expects each refused value quoted here verbatim,
// including one just above the upper bound.
std::string bad_epoch(const std::string& value) {
  return "podwright: ERROR: SOURCE_DATE_EPOCH must be a whole number of seconds from 0 to "
         "253402300799, not '" +
         value + "'\n";
}
const std::string kScanFailed = "podwright: ERROR: directory scan failed\n";

RunOptions fixed_clock(RunOptions options = {}) {
  options.env.push_back("SOURCE_DATE_EPOCH=0");
  return options;
}

// Prepends "--manifest" and always pins the clock, so a test passes only the tree and output
// arguments.
RunResult manifest(const std::vector<std::string>& args, RunOptions options = {}) {
  std::vector<std::string> full = {"--manifest"};
  full.insert(full.end(), args.begin(), args.end());
  return run_podwright(full, fixed_clock(std::move(options)));
}

// The content hash as the report shows it.
std::string hash_text(const std::string& contents) {
  // "`0x", 16 hex digits and "`" make 20 characters plus the terminator, which fits in 32. %016llx
  // zero-pads small hashes to the full 16 digits, and the hash uses seed 0.
  char text[32];
  std::snprintf(text, sizeof text, "`0x%016llx`",
                static_cast<unsigned long long>(xxhash64(contents.data(), contents.size(), 0)));
  return text;
}

std::string written(const std::string& path, int count) {
  // Note the two spaces before the parenthesis; the count is the number of capsules listed.
  return "podwright: manifest written to " + path + "  (" + std::to_string(count) +
         " capsule(s))\n";
}

// A small tree with one of each kind of entry the mode must tell apart.
class ManifestTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // notes.txt, .hidden.4th and x.4TH claim 3000, which never appears in expected_report(), so
    // reading any of them would show. empty.4th is left out too, which leaves three capsules.
    dir.write("core/init.4th", kInit);
    dir.write("b.4th", kB);
    dir.write("raw.4th", kRaw);
    dir.write("empty.4th", "");
    dir.write("notes.txt", "Block 3000\n");
    dir.write(".hidden.4th", "Block 3000\n");
    dir.write("x.4TH", "Block 3000\n");
  }

  // CRLF headers, a repeated header, and a last line without a line feed.
  const std::string kInit = "Block 4096\r\n: a ;\r\nBlock 2048\r\nBlock 4096\r\n";
  // There is no final line feed, yet 5119 still counts as a claim.
  const std::string kB = "Block 4096\n: b ;\nBlock 5119";
  // With no header at all, the summary shows it as a raw code capsule and the block map has no row
  // for it.
  const std::string kRaw = "\\ no blocks here\n: raw ;\n";

  // Summary rows sort by name, with the subfolder shown as "core:init.4th", and init's repeated
  // 4096 is listed once. The map sorts by LBN, then by name; 4096 is claimed by both b.4th and
  // core:init.4th, so both rows are marked CONFLICT and the register gets one row.
  std::string expected_report() const {
    const std::string init = hash_text(kInit), b = hash_text(kB);
    return kBanner + kSummaryHead +                               //
           "| `b.4th` | 4096, 5119 | " + b + " |\n" +             //
           "| `core:init.4th` | 2048, 4096 | " + init + " |\n" +  //
           "| `raw.4th` | *(none — raw code capsule)* | " + hash_text(kRaw) + " |\n" +
           kMapHead +                                                  //
           "| 2048 | `core:init.4th` | " + init + " | ok |\n" +        //
           "| 4096 | `b.4th` | " + b + " | CONFLICT |\n" +             //
           "| 4096 | `core:init.4th` | " + init + " | CONFLICT |\n" +  //
           "| 5119 | `b.4th` | " + b + " | ok |\n" +                   //
           "\n## Conflicts\n\n"
           "| LBN | Capsules |\n"
           "|-----|----------|\n"
           "| 4096 | `b.4th`, `core:init.4th` |\n"
           "\n" +
           closing(3);
  }

  // A member of the fixture, so each test builds the tree afresh.
  TempDir dir;
};

TEST_F(ManifestTree, TwoArgumentsWriteTheReportToStandardOutputAlone) {
  // Trailing slashes change neither the names nor anything else.
  RunResult result = manifest({dir.str() + "//"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, expected_report());
  // With no output path, nothing goes to standard error, not even the line that names the written
  // file.
  EXPECT_EQ(result.err, "");
}

TEST_F(ManifestTree, ThreeArgumentsWriteTheFileAndSaySo) {
  TempDir out_dir;
  const std::string out = out_dir.str() + "/MANIFEST.auto.md";
  out_dir.write("MANIFEST.auto.md", std::string(10000, 'x'));  // emptied, not patched
  RunResult result = manifest({dir.str(), out});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, written(out, 3));
  // Equality with the report shows that none of the 10000 earlier bytes survive past its end.
  EXPECT_EQ(read_file(out), expected_report());
}

TEST_F(ManifestTree, HyphenIsAnOrdinaryOutputFileName) {
  TempDir cwd;
  RunOptions in_cwd;
  in_cwd.cwd = cwd.str();
  // "-" does not mean standard output here: the report lands in a file named "-" inside the
  // working directory.
  RunResult result = manifest({dir.str(), "-"}, in_cwd);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, written("-", 3));
  EXPECT_EQ(read_file(cwd.path() / "-"), expected_report());
}

// A fourth argument causes the third to be ignored too: the report goes to standard output and the
// named file is never created.
TEST_F(ManifestTree, FourOrMoreArgumentsIgnoreTheRestAndUseStandardOutput) {
  TempDir out_dir;
  const std::string out = out_dir.str() + "/out.md";
  for (const auto& extra :
       std::vector<std::vector<std::string>>{{out, "more"}, {out, "more", "and more"}}) {
    std::vector<std::string> args = {dir.str()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult result = manifest(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected_report());
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST_F(ManifestTree, UnsetSourceDateEpochReadsTheClock) {
  RunOptions unset;
  unset.env.push_back("SOURCE_DATE_EPOCH");
  // This run skips fixed_clock, so the timestamp comes from the clock and only its shape can be
  // checked.
  RunResult result = run_podwright({"--manifest", dir.str()}, unset);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  std::smatch line;
  ASSERT_TRUE(std::regex_search(result.out, line, std::regex("\n<!-- Generated by .*\n")));
  // Two spaces follow "--manifest", then a UTC time written as digits with a T and a Z.
  EXPECT_TRUE(std::regex_match(
      line.str(), std::regex("\n<!-- Generated by podwright --manifest  "
                             "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z -->\n")))
      << line.str();
}

TEST(ManifestMode, EmptyTreeGivesAnEmptyReport) {
  TempDir dir;
  RunResult result = manifest({dir.str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyReport);
  EXPECT_EQ(result.err, "");
}

TEST(ManifestMode, FailedScanCreatesNoFile) {
  TempDir dir;
  const std::string out = dir.str() + "/out.md";
  const std::string kept = dir.str() + "/kept.md";
  dir.write("kept.md", "earlier report\n");
  // Covers both a missing folder and an empty argument, each with no output path, a new output
  // path and an existing report.
  for (const std::string& base : {dir.str() + "/nowhere", std::string()}) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{base}, {base, out}, {base, kept}}) {
      RunResult result = manifest(args);
      EXPECT_EQ(result.status, 1) << base;
      EXPECT_EQ(result.out, "");
      // No scanning line in this mode: why the walk failed, then the failure.
      EXPECT_EQ(result.err, "podwright: ERROR: cannot walk '" + base +
                                "': No such file or directory\n" + kScanFailed);
    }
  }
  EXPECT_FALSE(fs::exists(out));
  // The earlier report survives: a failed walk leaves an existing output file untouched.
  EXPECT_EQ(read_file(kept), "earlier report\n");
}

TEST(ManifestMode, OutputThatCannotBeCreated) {
  TempDir dir;
  dir.write("a.4th", "Block 2048\n");
  // The output's parent folder does not exist, so the file cannot be created; the run gives status
  // 1 and puts the reason on standard error.
  const std::string out = dir.str() + "/missing/out.md";
  RunResult result = manifest({dir.str(), out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "podwright: ERROR: cannot create '" + out + "': No such file or directory\n");
}

TEST(ManifestMode, FullDeviceAsOutputFileIsAFailure) {
  TempDir dir;
  dir.write("a.4th", "Block 2048\n");
  // /dev/full accepts the open but fails each write with ENOSPC, so the failure is reported at the
  // write, under the path given.
  RunResult result = manifest({dir.str(), "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "podwright: ERROR: failed to write '/dev/full': No space left on device\n");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));  // only regular files are removed
}

TEST(ManifestMode, FullDeviceAsStandardOutputIsAFailure) {
  TempDir dir;
  dir.write("a.4th", "Block 2048\n");
  // The shell execs the tool with its standard output on /dev/full. "$0" is the binary and "$@"
  // the mode and tree, so the write failure names standard output.
  RunResult result = run_program(
      "/bin/sh",
      {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", podwright_binary(), "--manifest", dir.str()},
      fixed_clock());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "podwright: ERROR: failed to write standard output: No space left on device\n");
}

TEST(ManifestMode, MalformedSourceDateEpochStopsBeforeTheWalk) {
  TempDir dir;
  dir.write("a.4th", "Block 2048\n");
  const std::string out = dir.str() + "/out.md";
  // Letters, a negative number, one past the upper bound, trailing junk and a leading space are
  // each refused.
  for (const char* value : {"abc", "-1", "253402300800", "12x", " 5"}) {
    RunOptions options;
    options.env.push_back(std::string("SOURCE_DATE_EPOCH=") + value);
    // A missing tree would fail the walk; the value is refused first.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--manifest", dir.str()},
                                               {"--manifest", dir.str(), out},
                                               {"--manifest", dir.str() + "/nowhere", out}}) {
      // Each combination fails with the epoch message alone, with no output file and no walk
      // error.
      RunResult result = run_podwright(args, options);
      EXPECT_EQ(result.status, 1) << value;
      EXPECT_EQ(result.out, "") << value;
      EXPECT_EQ(result.err, bad_epoch(value)) << value;
    }
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(ManifestMode, NamesUpTo511BytesAreListedLongerOnesSkippedWithAWarning) {
  // One name component may hold 255 bytes, so the length comes from nesting.
  TempDir dir;
  // 200 + 1 + 200 + 1 + 105 + 4 = 511 bytes, the longest name that is listed. The next name adds
  // one byte to its last part, for 512.
  const std::string at_limit =
      std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(105, 'x') + ".4th";
  const std::string over =
      std::string(200, 'c') + "/" + std::string(200, 'd') + "/" + std::string(106, 'y') + ".4th";
  ASSERT_EQ(at_limit.size(), 511u);
  ASSERT_EQ(over.size(), 512u);
  const std::string contents = "Block 2048\n";
  dir.write(at_limit, contents);
  dir.write(over, contents);

  std::string name = at_limit;
  // The capsule name shows each folder separator as ':'.
  std::replace(name.begin(), name.end(), '/', ':');
  RunResult result = manifest({dir.str()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kBanner + kSummaryHead + "| `" + name + "` | 2048 | " +
                            hash_text(contents) + " |\n" + kMapHead + "| 2048 | `" + name + "` | " +
                            hash_text(contents) + " | ok |\n" + kNoConflicts + closing(1));
  EXPECT_EQ(result.err,
            "podwright: WARNING: skipping '" + over + "' — name would exceed 511 bytes\n");
}

TEST(ManifestMode, MoreThan64NumbersKeepsTheFirst64AndWarnsOnce) {
  TempDir dir;
  // 70 distinct numbers, highest first, then repeats of a dropped one.
  std::string many;
  // 2117 down to 2048 is 70 numbers written highest first, so the first 64 read are 2117 down to
  // 2054 and 2048 to 2053 are dropped. The repeated 2048 adds no second warning.
  for (int n = 2117; n >= 2048; --n) many += "Block " + std::to_string(n) + "\n";
  many += "Block 2048\nBlock 2048\n";
  // Exactly 64 distinct numbers, with repeats: no warning.
  std::string full;
  for (int n = 3000; n < 3064; ++n) full += "Block " + std::to_string(n) + "\n";
  full += "Block 3000\n";
  dir.write("many.4th", many);
  dir.write("full.4th", full);

  std::string listed_full, listed_many, map;
  // Kept numbers are listed in ascending order, not file order. The map goes by LBN, so many.4th's
  // rows, all below 3000, come before full.4th's.
  for (int n = 2054; n <= 2117; ++n) {
    listed_many += (n == 2054 ? "" : ", ") + std::to_string(n);
    map += "| " + std::to_string(n) + " | `many.4th` | " + hash_text(many) + " | ok |\n";
  }
  for (int n = 3000; n < 3064; ++n) {
    listed_full += (n == 3000 ? "" : ", ") + std::to_string(n);
    map += "| " + std::to_string(n) + " | `full.4th` | " + hash_text(full) + " | ok |\n";
  }
  RunResult result = manifest({dir.str()});
  EXPECT_EQ(result.status, 0);
  // full.4th sorts before many.4th in the summary.
  EXPECT_EQ(result.out, kBanner + kSummaryHead + "| `full.4th` | " + listed_full + " | " +
                            hash_text(full) + " |\n| `many.4th` | " + listed_many + " | " +
                            hash_text(many) + " |\n" + kMapHead + map + kNoConflicts + closing(2));
  EXPECT_EQ(result.err, "podwright: WARNING: '" + dir.str() +
                            "/many.4th' claims more than 64 block numbers; only the first 64 are "
                            "listed\n");
}

TEST(ManifestMode, FullTableSkipsTheRestWithAWarningEach) {
  TempDir dir;
  const std::string contents = "\\ raw\n";
  // 300 raw capsules against a limit of 256, so 44 warnings are expected.
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.4th", i);
    dir.write(name, contents);
  }
  RunResult result = manifest({dir.str()});
  EXPECT_EQ(result.status, 0);

  // Which 44 are left out depends on the file system's listing order.
  const std::regex warning("podwright: WARNING: skipping '" + dir.str() +
                           "/(f[0-9]{3}\\.4th)' — too many block files \\(max 256\\)\n");
  std::set<std::string> skipped;
  std::string rest = result.err;
  std::smatch match;
  // Warnings are taken only from the start of the remaining text, so any other text on standard
  // error stays in rest and fails the next check.
  while (std::regex_search(rest, match, warning) && match.position() == 0) {
    skipped.insert(match[1]);
    rest = match.suffix();
  }
  EXPECT_EQ(rest, "");
  EXPECT_EQ(skipped.size(), 44u);

  std::string rows;
  // The %03d padding makes name order match number order, so the kept rows come out in the order
  // the report sorts them.
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.4th", i);
    if (skipped.count(name) == 0) {
      rows += std::string("| `") + name + "` | *(none — raw code capsule)* | " +
              hash_text(contents) + " |\n";
    }
  }
  EXPECT_EQ(result.out, kBanner + kSummaryHead + rows + kMapHead + kNoConflicts + closing(256));
}

// Tests run as root, which may open anything: these run the tool as nobody.
class ManifestModeUnprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  }
  TempDir dir;
};

TEST_F(ManifestModeUnprivileged, BlockFileThatCannotBeOpenedIsSkippedWithAWarning) {
  // No permission bits for anyone, so nobody cannot open the block file. It is skipped with the
  // open error, which leaves an empty report and status 0.
  fs::permissions(dir.write("locked.4th", "Block 2048\n"), fs::perms::none);
  // Files that are no block files are never opened, so never reported.
  fs::permissions(dir.write("locked.txt", "Block 2048\n"), fs::perms::none);
  RunResult result = manifest({dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyReport);
  EXPECT_EQ(result.err, "podwright: WARNING: skipping '" + dir.str() +
                            "/locked.4th' — cannot open: Permission denied\n");
}

TEST_F(ManifestModeUnprivileged, UnreadableDirectoryIsSkippedWithAWarning) {
  dir.write("sealed/x.4th", "Block 2048\n");
  // With owner bits only, nobody can neither list nor enter the folder, so the warning names the
  // folder itself.
  fs::permissions(dir.path() / "sealed", fs::perms::owner_all);
  RunResult result = manifest({dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyReport);
  EXPECT_EQ(result.err, "podwright: WARNING: skipping '" + dir.str() +
                            "/sealed' — cannot read: Permission denied\n");
}

TEST_F(ManifestModeUnprivileged, EntryWithoutStatusIsSkippedWithAWarning) {
  // A folder that may be listed but not searched: its entries have no status.
  dir.write("listed/x.4th", "Block 2048\n");
  // Others may read but not search the folder, so nobody can list x.4th but cannot get its status.
  // The warning names the entry rather than the folder.
  fs::permissions(dir.path() / "listed",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  RunResult result = manifest({dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyReport);
  EXPECT_EQ(result.err, "podwright: WARNING: skipping '" + dir.str() +
                            "/listed/x.4th' — cannot read: Permission denied\n");
}

TEST_F(ManifestModeUnprivileged, HiddenUnreadableEntriesStaySilent) {
  // The same sealed folder behind a hidden name draws no warning at all, and the run still
  // succeeds with an empty report.
  dir.write(".sealed/x.4th", "Block 2048\n");
  fs::permissions(dir.path() / ".sealed", fs::perms::owner_all);
  RunResult result = manifest({dir.str()}, as_nobody());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kEmptyReport);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace podwright::testing
