/*
 * Tests walk_sorted by turning each entry the walk hands over into a line of kind, level, name
 * offset and path, and comparing whole sequences. walk_recorded also samples the process's open
 * descriptors at every entry, so tests can hold the walk to its budget and check that it leaves
 * nothing open. make_in_order creates the same entries in given, reversed or shuffled order, which
 * shows the visit order comes from the names alone. The cases cover byte ordering, type flags and
 * offsets, root and file bases, small descriptor budgets on deep trees, and failures at the base.
 */
#include "tree/sorted_walk.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

namespace fs = std::filesystem;
using podwright::testing::TempDir;

// Counts the entries of /proc/self/fd. The iterator's own descriptor is open while it counts, so
// every sample includes it; tests only compare samples against a baseline taken the same way,
// which cancels it out.
int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// What the walk handed over, one line per entry: "F 1 5 caps/a" is a file at
// level 1 whose own name starts at offset 5; and the most descriptors the
// process held open at any entry.
struct Walked {
  std::vector<std::string> lines;
  int most_open_descriptors = 0;
};

// The budget defaults to 20. A walk that fails or stops is reported as a test failure naming
// failure.path, but the lines recorded so far are still returned.
Walked walk_recorded(const std::string& base, int max_open = 20) {
  Walked walked;
  auto record = [&](const char* walk_path, const struct stat*, int type_flag,
                    struct FTW* position) {
    // Any other flag becomes "?", so an unexpected type shows up in the comparison rather than
    // being dropped.
    const char* kind = type_flag == FTW_F     ? "F"
                       : type_flag == FTW_D   ? "D"
                       : type_flag == FTW_SL  ? "SL"
                       : type_flag == FTW_DNR ? "DNR"
                       : type_flag == FTW_NS  ? "NS"
                                              : "?";
    walked.lines.push_back(std::string(kind) + " " + std::to_string(position->level) + " " +
                           std::to_string(position->base) + " " + walk_path);
    // Sampled inside the callback, while the walk holds its descriptors for this entry.
    walked.most_open_descriptors = std::max(walked.most_open_descriptors, open_descriptors());
    return 0;
  };
  WalkFailure failure;
  EXPECT_EQ(walk_sorted(base.c_str(), record, max_open, &failure), 0) << failure.path;
  return walked;
}

std::vector<std::string> walk(const std::string& base, int max_open = 20) {
  return walk_recorded(base, max_open).lines;
}

// Creates `names` (a trailing "/" makes a folder) in `order`.
void make_in_order(const TempDir& dir, std::vector<std::string> names, std::mt19937* shuffle,
                   bool reverse) {
  // Reversing happens before shuffling, so the four rounds give the list as given, reversed, and
  // then two shuffles.
  if (reverse) std::reverse(names.begin(), names.end());
  if (shuffle != nullptr) std::shuffle(names.begin(), names.end(), *shuffle);
  for (const std::string& name : names) {
    if (name.ends_with("/")) {
      dir.mkdir(name);
    } else {
      dir.write(name, "x");
    }
  }
}

TEST(SortedWalk, VisitsEachFolderInByteOrderOfNamesWhateverTheCreationOrder) {
  // Byte order: upper case before lower, "." (0x2E) and digits before ":",
  // a name before its extensions, UTF-8 lead bytes last.
  const std::vector<std::string> names = {
      "caps/",   "caps/B",   "caps/a/", "caps/a/z",      "caps/a/b", "caps/a.b",
      "caps/a0", "caps/a:b", "caps/_",  "caps/\xc3\xa9", "caps/ab",  "caps/a b",
  };
  // Within caps: "B" (0x42) and "_" (0x5F) come before "a" (0x61), and "a" comes before "a b",
  // "a.b", "a0", "a:b" and "ab" because it is a prefix of each of them. The folder a is walked
  // whole, a/b then a/z, before "a b". The name starting with 0xC3 comes last.
  const std::vector<std::string> expected_paths = {
      "caps",     "caps/B",   "caps/_",  "caps/a",   "caps/a/b", "caps/a/z",
      "caps/a b", "caps/a.b", "caps/a0", "caps/a:b", "caps/ab",  "caps/\xc3\xa9",
  };
  // A fixed seed gives the same shuffled orders on every run.
  std::mt19937 random(2026);
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    make_in_order(dir, names, round >= 2 ? &random : nullptr, round == 1);
    std::vector<std::string> paths;
    for (const std::string& line : walk(dir.str() + "/caps")) {
      // The path is the last field of the line. This keeps only what follows the temporary
      // directory and its slash, e.g. "caps/a/b".
      paths.push_back(line.substr(line.find(dir.str()) + dir.str().size() + 1));
    }
    EXPECT_EQ(paths, expected_paths) << "round " << round;
  }
}

TEST(SortedWalk, ReportsTypesLevelsAndNameOffsetsAsTheSystemWalkDoes) {
  TempDir dir;
  dir.write("caps/core/init.4th", "x");
  dir.write("caps/logo.bin", "x");
  fs::create_symlink("logo.bin", dir.path() / "caps/link");
  const std::string caps = dir.str() + "/caps";
  // Name offset of an entry directly under caps: the length of caps plus one for the slash.
  const std::string at = std::to_string(caps.size() + 1);
  // "/core/" is 6 bytes, so init.4th's name starts at the length of caps plus 6.
  const std::string core_at = std::to_string(caps.size() + 6);
  const std::string base_at = std::to_string(dir.str().size() + 1);
  // The two trailing slashes are absent from every reported path. The link sorts between "core"
  // and "logo.bin" and is reported as SL at level 1.
  EXPECT_EQ(walk(caps + "//"), (std::vector<std::string>{
                                   "D 0 " + base_at + " " + caps,
                                   "D 1 " + at + " " + caps + "/core",
                                   "F 2 " + core_at + " " + caps + "/core/init.4th",
                                   "SL 1 " + at + " " + caps + "/link",
                                   "F 1 " + at + " " + caps + "/logo.bin",
                               }));
}

TEST(SortedWalk, BaseArgumentsOfSlashesAndFiles) {
  TempDir dir;
  // A file as the base is its only entry: F at level 0, with its offset pointing at "logo.bin".
  const std::string file = dir.write("logo.bin", "x").string();
  EXPECT_EQ(walk(file),
            std::vector<std::string>{"F 0 " + std::to_string(dir.str().size() + 1) + " " + file});
  // Below "/" a child is "/name", not "//name".
  std::vector<std::string> visits;
  // Stops at the first level-1 entry, so exactly two visits are expected: "/" itself and one child
  // of the root.
  auto stop_at_first_child = [&](const char* path, const struct stat*, int, struct FTW* position) {
    visits.push_back(path);
    return position->level == 1 ? 1 : 0;
  };
  EXPECT_EQ(walk_sorted("///", stop_at_first_child, 20),
            1);  // a callback's non-zero result ends the walk with it
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0], "/");
  EXPECT_EQ(visits[1][0], '/');
  EXPECT_NE(visits[1][1], '/');
}

// 40 nested "d" folders under caps give a depth of 41 directories, far more than the budget of 3.
// The walk therefore has to give up descriptors and reach deeper folders again by path.
TEST(SortedWalk, DeepTreeIsWalkedInFullWithinTheDescriptorBudget) {
  TempDir dir;
  std::string chain = "caps";
  for (int level = 0; level < 40; ++level) chain += "/d";
  dir.write(chain + "/bottom", "x");
  dir.write("caps/d/top", "x");
  const int before = open_descriptors();
  const Walked walked = walk_recorded(dir.str() + "/caps", 3);
  const std::vector<std::string>& lines = walked.lines;
  // caps, the 40 folders, bottom and top.
  EXPECT_EQ(lines.size(), 1u + 40u + 2u);
  EXPECT_TRUE(lines.back().ends_with("/d/top")) << lines.back();  // "top" sorts after "d"
  // The budget, plus the one descriptor a folder's listing needs briefly.
  EXPECT_LE(walked.most_open_descriptors - before, 3);
  EXPECT_EQ(open_descriptors(), before);  // nothing left open
}

// Entries after a deep subfolder, at every level, are reached through
// folders whose descriptors were closed to make room: by full path, in the
// same order, whatever the budget.
TEST(SortedWalk, AnyBudgetGivesTheSameWalk) {
  // The tree branches at every level, so after each deep subfolder some later sibling must still
  // be reached, whichever descriptors were closed.
  TempDir dir;
  for (const char* file :
       {"caps/a/b/c/d/e/f", "caps/a/b/c/z/g", "caps/a/b/y/h", "caps/a/x", "caps/w/v/i", "caps/u"}) {
    dir.write(file, "x");
  }
  const std::vector<std::string> unlimited = walk(dir.str() + "/caps", 20);
  // Below caps there are 9 folders (a, a/b, a/b/c, a/b/c/d, a/b/c/d/e, a/b/c/z, a/b/y, w, w/v) and
  // 6 files.
  ASSERT_EQ(unlimited.size(), 1u + 15u);
  const int before = open_descriptors();
  // A budget of 1 holds a single directory open at a time.
  for (int budget : {1, 2, 3, 4}) {
    const Walked walked = walk_recorded(dir.str() + "/caps", budget);
    EXPECT_EQ(walked.lines, unlimited) << budget;
    EXPECT_LE(walked.most_open_descriptors - before, budget) << budget;
    EXPECT_EQ(open_descriptors(), before) << budget;
  }
}

TEST(SortedWalk, FailureNamesTheEntryAndTheReason) {
  TempDir dir;
  // The base is followed, so a link to nothing fails like a missing path, with ENOENT.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  struct Case {
    std::string base;
    int error;
  };
  const Case cases[] = {
      {dir.str() + "/missing", ENOENT},
      {dir.str() + "/dangling", ENOENT},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    WalkFailure failure;
    auto visit = [](const char*, const struct stat*, int, struct FTW*) { return 0; };
    EXPECT_EQ(walk_sorted(c.base.c_str(), visit, 20, &failure), -1) << c.base;
    // The failure names the base exactly as passed in.
    EXPECT_EQ(failure.path, c.base);
    EXPECT_EQ(failure.error, c.error) << c.base;
  }
}

}  // namespace
}  // namespace podwright
