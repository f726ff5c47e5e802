// Hostile trees and names, run through the built binary in all three modes:
// special files and links inside the tree and as the base directory, trees
// deeper than the walk's open-directory budget and paths longer than
// PATH_MAX, and names with bytes that need care. Every run has a time
// limit, so an entry that would block the tool fails its test instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>
#include <sstream>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kBlock = "Block 2048\n: nip swap drop ;\n";

RunResult run(const std::vector<std::string>& args) {
  RunResult result = run_podwright(args, at_epoch());
  EXPECT_FALSE(result.timed_out) << "podwright hung";
  return result;
}

// --- special files and links ----------------------------------------------

// Kinds of entry that are no regular file. Each is made under a block-file
// name, so that lint and manifest modes would take it if the filter let it
// through; the links point out of the tree, at a block file and at a folder
// of block files.
enum class Special { kPipe, kSocket, kLinkToFile, kLinkToFolder, kLinkToItself, kDanglingLink };

struct SpecialCase {
  const char* label;
  Special kind;
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.label; }

const SpecialCase kSpecials[] = {
    {"Pipe", Special::kPipe},
    {"Socket", Special::kSocket},
    {"LinkToFile", Special::kLinkToFile},
    {"LinkToFolder", Special::kLinkToFolder},
    {"LinkToItself", Special::kLinkToItself},
    {"DanglingLink", Special::kDanglingLink},
};

void make_special(const TempDir& dir, Special kind, const fs::path& at) {
  const fs::path outside_file = dir.write("outside/target.4th", kBlock);
  const fs::path outside_folder = dir.write("outside/folder/inner.4th", kBlock).parent_path();
  switch (kind) {
    case Special::kPipe:
      ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
      break;
    case Special::kSocket:
      make_socket(at);
      break;
    case Special::kLinkToFile:
      fs::create_symlink(outside_file, at);
      break;
    case Special::kLinkToFolder:
      fs::create_directory_symlink(outside_folder, at);
      break;
    case Special::kLinkToItself:
      fs::create_symlink(at, at);
      break;
    case Special::kDanglingLink:
      fs::create_symlink(dir.path() / "outside/nothing.4th", at);
      break;
  }
}

class SpecialEntry : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialEntry, InsideTheTreeIsPassedOverInEveryMode) {
  TempDir dir;
  const std::string caps = dir.str() + "/caps";
  dir.write("caps/a.4th", kBlock);
  dir.mkdir("caps/sub");
  make_special(dir, GetParam().kind, dir.path() / "caps/special.4th");
  make_special(dir, GetParam().kind, dir.path() / "caps/sub/special.bin");
  const std::string out = dir.str() + "/out.c";

  RunResult build = run({caps, out});
  EXPECT_EQ(build.status, 0);
  EXPECT_EQ(build.err, build_log(caps, progress_line("a.4th", kBlock), 1, out));
  EXPECT_NE(read_file(out).find(" * Capsule count: 1\n"), std::string::npos);

  RunResult lint = run({"--lint", caps});
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.err, lint_scanning(caps) + lint_pass(caps + "/a.4th") + lint_summary(1, 0, 0));

  RunResult manifest = run({"--manifest", caps});
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.err, "");
  EXPECT_EQ(manifest.out, manifest_report({{"a.4th", kBlock, 2048}}));
}

// The base argument was named by the caller, so a link there is followed
// (as find -H does): a linked folder is walked under the link's name, a
// linked file is taken as that file. Special files still yield nothing, and
// a link that leads nowhere is a walk that failed.
TEST_P(SpecialEntry, AsTheBaseDirectory) {
  TempDir dir;
  const std::string base = dir.str() + "/base.4th";
  make_special(dir, GetParam().kind, base);
  const std::string out = dir.str() + "/out.c";
  const std::string report = dir.str() + "/out.md";
  RunResult build = run({base, out});
  RunResult lint = run({"--lint", base});
  RunResult manifest = run({"--manifest", base, report});

  switch (GetParam().kind) {
    case Special::kPipe:
    case Special::kSocket:
      EXPECT_EQ(build.status, 0);
      EXPECT_EQ(build.err, build_log(base, "", 0, out));
      EXPECT_EQ(lint.status, 0);
      EXPECT_EQ(lint.err, lint_scanning(base) + lint_summary(0, 0, 0));
      EXPECT_EQ(manifest.status, 0);
      EXPECT_EQ(manifest.err, manifest_written(report, 0));
      EXPECT_EQ(read_file(report), manifest_report({}));
      break;
    case Special::kLinkToFile: {
      // A base that is a file is its own relative path.
      const std::string name = capsule_name(base);
      EXPECT_EQ(build.status, 0);
      EXPECT_EQ(build.err, build_log(base, progress_line(name, kBlock), 1, out));
      EXPECT_EQ(lint.status, 0);
      EXPECT_EQ(lint.err, lint_scanning(base) + lint_pass(base) + lint_summary(1, 0, 0));
      EXPECT_EQ(manifest.status, 0);
      EXPECT_EQ(read_file(report), manifest_report({{name, kBlock, 2048}}));
      break;
    }
    case Special::kLinkToFolder:
      EXPECT_EQ(build.status, 0);
      EXPECT_EQ(build.err, build_log(base, progress_line("inner.4th", kBlock), 1, out));
      EXPECT_EQ(lint.status, 0);
      EXPECT_EQ(lint.err,
                lint_scanning(base) + lint_pass(base + "/inner.4th") + lint_summary(1, 0, 0));
      EXPECT_EQ(manifest.status, 0);
      EXPECT_EQ(read_file(report), manifest_report({{"inner.4th", kBlock, 2048}}));
      break;
    case Special::kLinkToItself:
    case Special::kDanglingLink: {
      const std::string why =
          cannot_walk(base, GetParam().kind == Special::kDanglingLink ? ENOENT : ELOOP);
      EXPECT_EQ(build.status, 1);
      EXPECT_EQ(build.err, build_scanning(base) + why + scan_failed());
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(lint.status, 1);
      EXPECT_EQ(lint.err, lint_scanning(base) + why + scan_failed());
      EXPECT_EQ(manifest.status, 1);
      EXPECT_EQ(manifest.err, why + scan_failed());
      EXPECT_FALSE(fs::exists(report));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialEntry, ::testing::ValuesIn(kSpecials),
                         [](const auto& info) { return std::string(info.param.label); });

// --- depth and path length ------------------------------------------------

// Makes `names` as nested folders below `parent` through openat, since the
// full path may be longer than the system accepts, and returns a descriptor
// of the innermost one.
int make_nested(int parent, const std::vector<std::string>& names) {
  int fd = dup(parent);
  for (const std::string& name : names) {
    if (mkdirat(fd, name.c_str(), 0755) != 0) return -1;
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

bool write_at(int folder, const std::string& name, const std::string& contents) {
  int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size());
  return close(fd) == 0 && ok;
}

std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += name + "/";
  return path;
}

// Trees that std::filesystem cannot remove by path are removed by rm, which
// works relative to open folders.
class LongPaths : public ::testing::Test {
 protected:
  void TearDown() override { run_program("/bin/rm", {"rm", "-rf", dir.str() + "/caps"}); }
  TempDir dir;
};

TEST_F(LongPaths, TwoHundredFoldersDeepAreWalkedInFull) {
  // Far more levels than the walk may hold open at once (20).
  const std::string caps = dir.str() + "/caps";
  dir.mkdir("caps");
  std::vector<ManifestRecord> rows;
  // One chain of 200 folders named d, with a block file at some levels.
  int caps_fd = open(caps.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(caps_fd, 0);
  int fd = dup(caps_fd);
  std::string below;
  for (int level = 0; level < 200; ++level) {
    if (level == 0 || level == 19 || level == 20 || level == 21 || level == 100 || level == 199) {
      const std::string file = "f" + decimal(level) + ".4th";
      const std::string contents = "Block " + decimal(2048 + level) + "\n";
      ASSERT_TRUE(write_at(fd, file, contents));
      rows.push_back({capsule_name(below + file), contents, 2048 + level});
    }
    int next = make_nested(fd, {"d"});
    ASSERT_GE(next, 0);
    close(fd);
    fd = next;
    below += "d/";
  }
  close(fd);
  close(caps_fd);

  const std::string out = dir.str() + "/out.c";
  RunResult build = run({caps, out});
  EXPECT_EQ(build.status, 0);
  // Within a folder the file may come before or after the next folder.
  std::set<std::string> progress_lines, expected_lines;
  std::istringstream lines(build.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("  [")) progress_lines.insert(line + "\n");
  }
  for (const ManifestRecord& row : rows) {
    expected_lines.insert(progress_line(row.name, row.contents));
  }
  EXPECT_EQ(progress_lines, expected_lines);
  EXPECT_TRUE(build.err.ends_with(collected(6) + wrote(out))) << build.err;

  RunResult lint = run({"--lint", caps});
  EXPECT_EQ(lint.status, 0);
  EXPECT_TRUE(lint.err.ends_with(lint_summary(6, 0, 0))) << lint.err;

  RunResult manifest = run({"--manifest", caps});
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.err, "");
  EXPECT_EQ(manifest.out, manifest_report(rows));
}

TEST_F(LongPaths, WalkThatCannotReachAnEntryFailsTheScan) {
  // Past PATH_MAX the walk can still descend relative to an open folder, but
  // once it has had to close a folder (only 20 stay open) it must name that
  // folder's remaining entries by their full path, which the system refuses.
  // Two chains hang below a folder whose path is already too long: whichever
  // the walk takes first, it comes back for the other by its full path.
  const std::string caps = dir.str() + "/caps";
  dir.mkdir("caps");
  int caps_fd = open(caps.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(caps_fd, 0);
  const std::vector<std::string> trunk(17, std::string(250, 't'));
  ASSERT_GT(caps.size() + joined(trunk).size(), static_cast<std::size_t>(PATH_MAX));
  int fork_fd = make_nested(caps_fd, trunk);
  ASSERT_GE(fork_fd, 0);
  const std::vector<std::string> chain(25, "d");
  for (const char* branch : {"p", "q"}) {
    std::vector<std::string> names = {branch};
    names.insert(names.end(), chain.begin(), chain.end());
    int bottom = make_nested(fork_fd, names);
    ASSERT_GE(bottom, 0);
    ASSERT_TRUE(write_at(bottom, "x.4th", kBlock));
    close(bottom);
  }
  close(fork_fd);
  close(caps_fd);

  // The file at the bottom of the first chain, named by walk path and by
  // relative path, for either order.
  std::vector<std::string> walk_paths, relatives;
  for (const char* branch : {"p/", "q/"}) {
    relatives.push_back(joined(trunk) + branch + joined(chain) + "x.4th");
    walk_paths.push_back(caps + "/" + relatives.back());
  }
  auto either = [](const std::string& actual, const std::string& first, const std::string& second) {
    return actual == first || actual == second;
  };
  // The walk names the folder it could not reach; only the reason is pinned:
  // the line is cannot_walk's for some path (one shown as it stands).
  const std::string some_path = "{some path}";
  const std::string walk_line = cannot_walk(some_path, ENAMETOOLONG);
  const std::string walk_head = walk_line.substr(0, walk_line.find(some_path));
  const std::string walk_tail = walk_line.substr(walk_head.size() + some_path.size());
  auto without_cannot_walk = [&](const std::string& err) {
    const std::size_t at = err.rfind(walk_head);
    EXPECT_NE(at, std::string::npos) << err.substr(0, 300);
    if (at == std::string::npos) return err;
    const std::size_t end = err.find('\n', at);
    EXPECT_TRUE(err.substr(0, end + 1).ends_with(walk_tail));
    return err.substr(0, at) + err.substr(end + 1);
  };

  const std::string out = dir.str() + "/out.c";
  RunResult build = run({caps, out});
  EXPECT_EQ(build.status, 1);
  EXPECT_TRUE(either(without_cannot_walk(build.err),
                     build_scanning(caps) + name_too_long(relatives[0]) + scan_failed(),
                     build_scanning(caps) + name_too_long(relatives[1]) + scan_failed()))
      << build.err.substr(0, 300);
  EXPECT_FALSE(fs::exists(out));

  RunResult lint = run({"--lint", caps});
  EXPECT_EQ(lint.status, 1);
  EXPECT_TRUE(
      either(without_cannot_walk(lint.err),
             lint_scanning(caps) + lint_cannot_open(walk_paths[0], ENAMETOOLONG) + scan_failed(),
             lint_scanning(caps) + lint_cannot_open(walk_paths[1], ENAMETOOLONG) + scan_failed()))
      << lint.err.substr(0, 300);

  const std::string report = dir.str() + "/out.md";
  for (bool to_file : {false, true}) {
    std::vector<std::string> args = {"--manifest", caps};
    if (to_file) args.push_back(report);
    RunResult manifest = run(args);
    EXPECT_EQ(manifest.status, 1);
    EXPECT_EQ(manifest.out, "");
    EXPECT_TRUE(either(without_cannot_walk(manifest.err),
                       name_too_long(relatives[0]) + scan_failed(),
                       name_too_long(relatives[1]) + scan_failed()))
        << manifest.err.substr(0, 300);
  }
  EXPECT_FALSE(fs::exists(report));
}

TEST_F(LongPaths, FileWhosePathExceedsPathMaxCannotBeOpened) {
  // The base directory's own path still fits, and the name below it is
  // short enough for a capsule, but the two together do not fit in a path.
  const std::vector<std::string> base_names(15, std::string(250, 'b'));
  dir.mkdir("caps");
  int caps_fd = open((dir.str() + "/caps").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(caps_fd, 0);
  int base_fd = make_nested(caps_fd, base_names);
  ASSERT_GE(base_fd, 0);
  close(caps_fd);
  int inner = make_nested(base_fd, {std::string(250, 'i')});
  ASSERT_GE(inner, 0);
  const std::string file = std::string(200, 'f') + ".4th";
  ASSERT_TRUE(write_at(inner, file, kBlock));
  close(inner);
  close(base_fd);

  std::string base = dir.str() + "/caps/" + joined(base_names);
  base.pop_back();
  const std::string relative = std::string(250, 'i') + "/" + file;
  const std::string walk_path = base + "/" + relative;
  ASSERT_LT(base.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_LE(relative.size(), 511u);
  ASSERT_GT(walk_path.size(), static_cast<std::size_t>(PATH_MAX));

  const std::string out = dir.str() + "/out.c";
  RunResult build = run({base, out});
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.err,
            build_scanning(base) + build_cannot_open(walk_path, ENAMETOOLONG) + scan_failed());
  EXPECT_FALSE(fs::exists(out));

  RunResult lint = run({"--lint", base});
  EXPECT_EQ(lint.status, 1);
  EXPECT_EQ(lint.err, lint_scanning(base) + lint_cannot_open(walk_path, ENAMETOOLONG) +
                          lint_summary(0, 0, 1));

  RunResult manifest = run({"--manifest", base});
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.err, manifest_skipping(walk_path, SkipReason::kCannotOpen, ENAMETOOLONG));
  EXPECT_EQ(manifest.out, manifest_report({}));
}

// --- names ----------------------------------------------------------------

struct NameCase {
  const char* label;
  std::string relative;  // the block file's path below the base directory
  std::string literal;   // its capsule name as the generated C source spells it
  // How the comments show the name, when not as it stands.
  std::string shown = "";
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class OddName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OddName, EveryModeNamesTheFileByteForByte) {
  TempDir dir;
  const std::string caps = dir.str() + "/caps";
  dir.write("caps/" + GetParam().relative, kBlock);
  const std::string name = capsule_name(GetParam().relative);
  const std::string out = dir.str() + "/out.c";

  RunResult build = run({caps, out});
  EXPECT_EQ(build.status, 0);
  EXPECT_EQ(build.err, build_log(caps, progress_line(name, kBlock), 1, out));
  const std::string source = read_file(out);
  EXPECT_NE(source.find("    /* [0] */ { .name = " + GetParam().literal + " },\n"),
            std::string::npos)
      << source.substr(source.find("capsule_names"), 200);
  const std::string comment = GetParam().shown.empty() ? name : GetParam().shown;
  EXPECT_NE(source.find("    /* [0] " + comment + " */\n"), std::string::npos);

  RunResult lint = run({"--lint", caps});
  EXPECT_EQ(lint.status, 0);
  EXPECT_EQ(lint.err, lint_scanning(caps) + lint_pass(caps + "/" + GetParam().relative) +
                          lint_summary(1, 0, 0));

  RunResult manifest = run({"--manifest", caps});
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.err, "");
  EXPECT_EQ(manifest.out, manifest_report({{name, kBlock, 2048}}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddName,
    ::testing::Values(
        // A hex escape followed by a hex digit must be cut off with "".
        NameCase{"LineFeed", "line\nfeed.4th", R"("line\x0a""feed.4th")", R"(line\x0afeed.4th)"},
        NameCase{"Tab", "tab\there.4th", R"("tab\x09here.4th")", R"(tab\x09here.4th)"},
        NameCase{"NotUtf8", "\x80\xbf\xc0\xff.4th", R"("\x80\xbf\xc0\xff.4th")",
                 R"(\x80\xbf\xc0\xff.4th)"},
        NameCase{"NotUtf8InAFolder", "\xfe/\xc3x.4th", R"("\xfe:\xc3x.4th")", R"(\xfe:\xc3x.4th)"},
        NameCase{"DoubleQuote", "say\"hi\".4th", R"("say\"hi\".4th")"},
        NameCase{"Backslash", "back\\slash.4th", R"("back\\slash.4th")", R"(back\x5cslash.4th)"},
        NameCase{"Colon", "co:lon/a.4th", R"("co:lon:a.4th")"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(NameCollision, ColonAndSlashWouldGiveOneNameTwice) {
  TempDir dir;
  const std::string caps = dir.str() + "/caps";
  const std::string top = "Block 2048\n";
  const std::string nested = "Block 2049\n";
  dir.write("caps/a:b.4th", top);
  dir.write("caps/a/b.4th", nested);

  // The kernel could reach only one of them: the build refuses. The folder
  // "a" sorts before "a:b.4th", so its file is the one met first.
  const std::string out = dir.str() + "/out.c";
  RunResult build = run({caps, out});
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.err, build_scanning(caps) + progress_line("a:b.4th", nested) +
                           same_capsule_name(caps + "/a/b.4th", caps + "/a:b.4th", "a:b.4th") +
                           scan_failed());
  EXPECT_FALSE(fs::exists(out));

  // The report lists both, which is how one sees the clash.
  RunResult manifest = run({"--manifest", caps});
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.out, manifest_report({{"a:b.4th", nested, 2049}, {"a:b.4th", top, 2048}}));
}

TEST(NameLength, LintTakesBlockFilesWhateverTheirNameLength) {
  // Build and manifest modes skip names over 511 bytes; lint names no file.
  TempDir dir;
  const std::string caps = dir.str() + "/caps";
  const std::string over =
      std::string(200, 'c') + "/" + std::string(200, 'd') + "/" + std::string(106, 'y') + ".4th";
  ASSERT_EQ(over.size(), 512u);
  dir.write("caps/" + over, "Block 7\n");
  RunResult lint = run({"--lint", caps});
  EXPECT_EQ(lint.status, 1);
  const std::string path = caps + "/" + over;
  EXPECT_EQ(lint.err, lint_scanning(caps) + block_out_of_range(path, 1, 7) + lint_fail(path, 1) +
                          lint_summary(1, 1, 1));
}

}  // namespace
}  // namespace podwright::testing
