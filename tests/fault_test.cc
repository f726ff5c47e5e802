// Faults around a run rather than in its input: an output that fails part
// way, and trees or entries that the user running the tool may not read.
// Each case checks the whole of standard error, the exit status, and that no
// output file is left behind where the run failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>

#include "hash/xxhash64.h"
#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBlock = "Block 2048\n";
std::string hash_text(const std::string& contents) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, xxhash64(contents.data(), contents.size(), 0));
  return text;
}

const std::string kScanFailed = "podwright: ERROR: directory scan failed\n";

const std::string kEmptyReport =
    manifest_banner_at_epoch() +
    "## Capsule Summary\n\n"
    "| Capsule | Blocks claimed | xxHash64 |\n"
    "|---------|----------------|----------|\n"
    "\n## Block Map (sorted by LBN)\n\n"
    "| LBN | Capsule | xxHash64 | Status |\n"
    "|-----|---------|----------|--------|\n"
    "\n## Conflicts\n\nNone.\n\n"
    "---\n*0 capsule(s) scanned.  Re-run `podwright --manifest <dir>` to refresh.*\n";

// Runs podwright through /bin/sh, whose `script` ends by exec-ing it ("$0" is
// the tool, "$@" its arguments), with a pinned generation time.
RunResult run_through_shell(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"sh", "-c", script, podwright_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.env = {"SOURCE_DATE_EPOCH=0"};
  options.timeout_seconds = 30;
  return run_program("/bin/sh", argv, options);
}

// A file size limit of `blocks` 512-byte blocks makes writing the output fail
// part way, as on a full disk.
RunResult run_with_size_limit(int blocks, const std::vector<std::string>& args) {
  return run_through_shell("trap '' XFSZ; ulimit -f " + decimal(blocks) + "; exec \"$0\" \"$@\"",
                           args);
}

TEST(OutputFault, TruncatedManifestFileIsRemoved) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) dir.write("caps/f" + decimal(i) + ".4th", kBlock);
  const std::string out = dir.str() + "/MANIFEST.auto.md";
  RunResult result = run_with_size_limit(1, {"--manifest", dir.str() + "/caps", out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "podwright: ERROR: failed to write '" + out + "': File too large\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST(OutputFault, ManifestThatFitsIsKeptUnderTheSameLimit) {
  // The limit alone is no failure: a report below it is written whole.
  TempDir dir;
  dir.mkdir("caps");
  const std::string out = dir.str() + "/MANIFEST.auto.md";
  RunResult result = run_with_size_limit(4, {"--manifest", dir.str() + "/caps", out});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "podwright: manifest written to " + out + "  (0 capsule(s))\n");
  EXPECT_EQ(read_file(out), kEmptyReport);
}

RunResult run_with_full_stdout(const std::vector<std::string>& args) {
  return run_through_shell("exec \"$0\" \"$@\" >/dev/full", args);
}

TEST(OutputFault, FullStandardOutputDoesNotConcernBuildOrLint) {
  // Only a manifest without an output path writes to standard output (that
  // case has its own test); the other modes must not notice that it is full.
  TempDir dir;
  dir.write("caps/a.4th", kBlock);
  const std::string caps = dir.str() + "/caps";
  RunResult lint = run_with_full_stdout({"--lint", caps});
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.err, "podwright lint: scanning " + caps + "\n  PASS: " + caps +
                          "/a.4th\npodwright lint: 1 file(s), 0 failing, 0 violation(s)  [ALL "
                          "PASS]\n");
  const std::string out = dir.str() + "/out.c";
  RunResult build = run_with_full_stdout({caps, out});
  EXPECT_EQ(build.status, 0);
  EXPECT_TRUE(build.err.ends_with("podwright: wrote " + out + "\n")) << build.err;
  EXPECT_TRUE(fs::is_regular_file(out));
}

// Tests run as root, which may read anything: these run the tool as the
// unprivileged user nobody. The temporary folder is readable by everyone, so
// only what a case locks away is out of reach.
class Unprivileged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    fs::permissions(out_dir, fs::perms::all);
  }

  RunResult run(const std::vector<std::string>& args) {
    RunOptions options = as_nobody();
    options.env = {"SOURCE_DATE_EPOCH=0"};
    options.timeout_seconds = 30;
    return run_podwright(args, options);
  }

  // A folder that nobody may not list and not search.
  void seal(const std::string& relative) {
    fs::permissions(dir.path() / relative, fs::perms::owner_all);
  }
  // A folder nobody may list but not search: its entries have no status.
  void list_only(const std::string& relative) {
    fs::permissions(dir.path() / relative,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  TempDir dir;
  const fs::path out_dir = dir.mkdir("out");
  const std::string out_c = (out_dir / "out.c").string();
  const std::string out_md = (out_dir / "out.md").string();
};

TEST_F(Unprivileged, BuildStopsOnAnEntryWithoutStatus) {
  dir.write("caps/listed/x.bin", "x");
  list_only("caps/listed");
  RunResult result = run({dir.str() + "/caps", out_c});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "podwright: scanning " + dir.str() +
                            "/caps\npodwright: ERROR: cannot read '" + dir.str() +
                            "/caps/listed/x.bin': Permission denied\n" + kScanFailed);
  EXPECT_FALSE(fs::exists(out_c));
}

TEST_F(Unprivileged, BuildPassesOverHiddenUnreadableEntries) {
  dir.write("caps/.sealed/x.bin", "x");
  fs::permissions(dir.write("caps/.locked.bin", "y"), fs::perms::none);
  dir.write("caps/a.bin", "a");
  seal("caps/.sealed");
  RunResult result = run({dir.str() + "/caps", out_c});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "podwright: scanning " + dir.str() +
                            "/caps\n  [p] a.bin  (1 bytes, hash=" + hash_text("a") +
                            ")\npodwright: 1 capsule(s) collected\npodwright: wrote " + out_c +
                            "\n");
  EXPECT_TRUE(fs::is_regular_file(out_c));
}

// The base directory itself out of reach, in every mode. "sealed" may not be
// read; "caps" inside "locked" may not even be looked up.
struct BaseCase {
  const char* label;
  std::string base;  // below the temporary folder
  bool reachable;    // false: the walk cannot even stat the base
};

void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.label; }

class UnprivilegedBase : public Unprivileged, public ::testing::WithParamInterface<BaseCase> {
 protected:
  // Why the walk could not begin, for a base it cannot reach.
  std::string cannot_walk() const {
    return "podwright: ERROR: cannot walk '" + walked + "': Permission denied\n";
  }

  void SetUp() override {
    Unprivileged::SetUp();
    if (IsSkipped()) return;
    dir.write("sealed/a.4th", kBlock);
    dir.write(".sealed/a.4th", kBlock);
    dir.write("locked/caps/a.4th", kBlock);
    seal("sealed");
    seal(".sealed");
    seal("locked");
    base = dir.str() + "/" + GetParam().base;
    walked = base.substr(0, base.find_last_not_of('/') + 1);
  }
  std::string base;
  std::string walked;  // the base as the walk names it: no trailing slash
};

TEST_P(UnprivilegedBase, BuildFailsAndWritesNothing) {
  RunResult result = run({base, out_c});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "podwright: scanning " + base + "\n" +
                            (GetParam().reachable ? "podwright: ERROR: cannot read '" + walked +
                                                        "': Permission denied\n"
                                                  : cannot_walk()) +
                            kScanFailed);
  EXPECT_FALSE(fs::exists(out_c));
}

TEST_P(UnprivilegedBase, LintFails) {
  RunResult result = run({"--lint", base});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "podwright lint: scanning " + base + "\n" +
                (GetParam().reachable ? "  ERROR: cannot read '" + walked +
                                            "': Permission denied\npodwright lint: 0 file(s), 0 "
                                            "failing, 1 violation(s)  [FAIL]\n"
                                      : cannot_walk() + kScanFailed));
}

TEST_P(UnprivilegedBase, ManifestWarnsOrFails) {
  // An unreadable folder is a warning in this mode, the base included; a base
  // the walk cannot reach at all fails the scan.
  for (const bool to_file : {false, true}) {
    std::vector<std::string> args = {"--manifest", base};
    if (to_file) args.push_back(out_md);
    RunResult result = run(args);
    if (GetParam().reachable) {
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(
          result.err,
          "podwright: WARNING: skipping '" + walked + "' — cannot read: Permission denied\n" +
              (to_file ? "podwright: manifest written to " + out_md + "  (0 capsule(s))\n" : ""));
      EXPECT_EQ(to_file ? read_file(out_md) : result.out, kEmptyReport);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, cannot_walk() + kScanFailed);
      EXPECT_FALSE(fs::exists(out_md));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, UnprivilegedBase,
                         ::testing::Values(BaseCase{"Unreadable", "sealed", true},
                                           BaseCase{"UnreadableWithTrailingSlash", "sealed/", true},
                                           // A leading dot does not hide a base directory.
                                           BaseCase{"UnreadableHiddenName", ".sealed", true},
                                           BaseCase{"Unreachable", "locked/caps", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace podwright::testing
