/*
 * Tests the frame every mode's walk runs through. WalkFrame::hand calls visit_entry directly, with
 * a hand-made position and errno preset the way the walk leaves it. RecordingVisitor stores what
 * each handler received and returns 7, 8 or 9, so a result shows which handler ran. Later tests
 * run the real walk or walk_sorted with classify_entry, to check the folder order, hidden names,
 * links, special files and bases that are files or links.
 */
#include "tree/tree_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "expected_text.h"
#include "limits/fixed_limits.h"
#include "test_support.h"
#include "tree/sorted_walk.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

namespace fs = std::filesystem;
using podwright::testing::TempDir;

// What the walk handed to the visitor, one field per handler.
class RecordingVisitor final : public WalkVisitor {
 public:
  int on_file(const WalkEntry& entry) override {
    // Lets a test check that visit_entry turns bad_alloc from a handler into a call to
    // on_out_of_memory.
    if (throw_in_on_file) throw std::bad_alloc();
    file = entry.path;
    level = entry.level;
    files.emplace_back(entry.path);
    return 7;
  }
  int on_unreadable(const char* walk_path, int walk_error) override {
    unreadable = walk_path;
    error = walk_error;
    return 8;
  }
  int on_out_of_memory(const char* walk_path) override {
    out_of_memory = walk_path;
    return 9;
  }
  void on_folder(const char* path) override { folders.emplace_back(path); }

  bool throw_in_on_file = false;
  std::string file;
  int level = -1;
  std::string unreadable;
  int error = 0;
  std::string out_of_memory;
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

constexpr std::string_view kFirstLines = "/* made by the mode */\n";

class WalkFrame : public ::testing::Test {
 protected:
  // Hands `path` to the visitor as the walk would, with errno set to
  // `error` beforehand as the walk leaves it.
  int hand(const std::string& path, int type_flag, int error = 0) {
    // Zeroed; only a file gets a real status, taken with lstat as the physical walk takes it.
    struct stat status {};
    if (type_flag == FTW_F) {
      EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    }
    // glibc's struct FTW holds base then level: the name starts after the last slash, and every
    // handed entry sits at level 2.
    const struct FTW position { static_cast<int>(path.rfind('/') + 1), 2 };
    // Set last, right before the call, because visit_entry reads errno as its very first step.
    errno = error;
    return visit_entry(tree_, visitor_, path.c_str(), &status, type_flag, &position);
  }

  TempDir dir_;
  // Declared before tree_ so it is built first; tree_ keeps only the pointer to its text.
  std::string base_ = dir_.str();  // tree_ holds the argument by reference
  SourceTree tree_{base_.c_str()};
  RecordingVisitor visitor_;
};

TEST_F(WalkFrame, HandsEachKindOfEntryToItsHandler) {
  const std::string file = dir_.write("sub/a.4th", "Block 2048\n").string();
  EXPECT_EQ(hand(file, FTW_F), 7);
  EXPECT_EQ(visitor_.file, file);
  // Level 2 comes from the hand-made position, not from the file's real depth.
  EXPECT_EQ(visitor_.level, 2);

  // The walk's reason survives whatever the frame does before the handler.
  visitor_ = RecordingVisitor();
  const std::string folder = dir_.mkdir("locked").string();
  EXPECT_EQ(hand(folder, FTW_DNR, EACCES), 8);
  EXPECT_EQ(visitor_.unreadable, folder);
  EXPECT_EQ(visitor_.error, EACCES);

  // Folders and hidden names reach no handler.
  visitor_ = RecordingVisitor();
  // A folder reaches no handler, and visit_entry returns 0, letting the walk continue.
  EXPECT_EQ(hand(folder, FTW_D), 0);
  EXPECT_EQ(hand(dir_.write(".hidden", "h").string(), FTW_F), 0);
  EXPECT_EQ(visitor_.file, "");
  EXPECT_EQ(visitor_.unreadable, "");
}

TEST_F(WalkFrame, OutOfMemoryInTheModeGoesToItsHandler) {
  const std::string file = dir_.write("a.4th", "Block 2048\n").string();
  visitor_.throw_in_on_file = true;
  // The exception's path leads to on_out_of_memory, whose result, 9, is what the walk would get.
  EXPECT_EQ(hand(file, FTW_F), 9);
  EXPECT_EQ(visitor_.out_of_memory, file);
}

struct PreviousOutputCase {
  const char* contents;
  bool checks_previous_output;  // the mode writes a file, so it named its output
  int result;
  bool reaches_on_file;
  bool refused;
};

TEST_F(WalkFrame, DecidesOnThePreviousOutputOnlyWhenTheModeAsks) {
  const PreviousOutputCase cases[] = {
      {"/* made by the mode */\nrest\n", true, 0, false, false},  // passed over
      {"", true, 0, false, false},                                // empty: passed over
      {"a file of the tree\n", true, -1, false, true},            // refused
      {"a file of the tree\n", false, 7, true, false},            // a mode that writes no file
  };
  for (const PreviousOutputCase& c : cases) {
    SCOPED_TRACE(c.contents);
    visitor_ = RecordingVisitor();
    const std::string output = dir_.write("out.c", c.contents).string();
    // A default ExcludedOutput stands for a mode that writes no file, so no file of the tree is
    // compared against it.
    tree_.excluded_output = c.checks_previous_output
                                ? exclude_existing_output(output.c_str(), kFirstLines)
                                : ExcludedOutput();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hand(output, FTW_F), c.result);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(visitor_.file == output, c.reaches_on_file);
    EXPECT_EQ(printed, c.refused ? testing::refusing_to_overwrite(output) : "");
  }
  // Any other file of the tree goes on to the mode.
  visitor_ = RecordingVisitor();
  // Names out.c as the output, so other.c shows that only the named file is held back.
  tree_.excluded_output = exclude_existing_output((dir_.str() + "/out.c").c_str(), kFirstLines);
  const std::string other = dir_.write("other.c", "x\n").string();
  EXPECT_EQ(hand(other, FTW_F), 7);
  EXPECT_EQ(visitor_.file, other);
}

// The dependency file lists the folders the walk entered, the base
// directory as the command line gave it.
TEST(Walk, HandsOverFoldersBeforeTheirFilesAndTheBaseAsGiven) {
  TempDir dir;
  dir.write("caps/b.bin", "b");
  dir.write("caps/a/x.4th", "Block 2048\n");
  dir.write("caps/.hidden/y", "y");
  // The trailing "//" checks that on_folder gets the base exactly as given, while entries below it
  // are named from the trimmed form.
  const std::string base = dir.str() + "/caps//";
  const SourceTree tree(base.c_str());

  class Counting final : public WalkVisitor {
   public:
    int on_file(const WalkEntry& entry) override {
      order.push_back("file " + std::string(entry.path));
      return 0;
    }
    // Non-zero stops the walk, so an unexpected unreadable entry makes walk's result fail the
    // assertion.
    int on_unreadable(const char*, int) override { return 1; }
    int on_out_of_memory(const char*) override { return 1; }
    void on_folder(const char* path) override { order.push_back("folder " + std::string(path)); }
    std::vector<std::string> order;
  } visitor;
  ASSERT_EQ(walk(tree, visitor), 0);
  const std::string root = dir.str() + "/caps";
  // ".hidden" (0x2E) sorts before "a" and "b.bin". The hidden folder is still entered and
  // reported, because classify_entry looks only at an entry's own name.
  EXPECT_EQ(visitor.order, (std::vector<std::string>{
                               "folder " + base,
                               "folder " + root + "/.hidden",
                               "file " + root + "/.hidden/y",  // only its own name hides an entry
                               "folder " + root + "/a",
                               "file " + root + "/a/x.4th",
                               "file " + root + "/b.bin",
                           }));
}

// What a walk handed over, walk path to classification.
using Seen = std::map<std::string, EntryKind>;

// Walks `base` and returns the walk paths that classify as files.
std::vector<std::string> walk_files(const std::string& base, Seen& seen) {
  // Only walk_sorted and classify_entry, without the frame, so every entry, folders and links
  // included, can be recorded.
  EXPECT_EQ(walk_sorted(
                base.c_str(),
                [&](const char* walk_path, const struct stat* status, int type_flag,
                    struct FTW* position) {
                  seen[walk_path] = classify_entry(walk_path, status, type_flag, position);
                  return 0;
                },
                kMaxOpenDirectories),
            0);
  std::vector<std::string> files;
  // The map orders paths by their bytes, so the files come back sorted by full path, not in visit
  // order.
  for (const auto& [path, kind] : seen) {
    if (kind == EntryKind::kFile) files.push_back(path);
  }
  return files;
}

TEST(ClassifyEntry, TakesVisibleRegularFilesOnly) {
  TempDir dir;
  const std::string root = dir.str();
  dir.write("visible.txt", "v");
  dir.write(".hidden", "h");
  dir.write(".old.4th", "Block 2048\n");
  dir.write(".git/config", "c");
  dir.write("sub/x.4th", "Block 2048\n");
  fs::create_symlink(root + "/visible.txt", root + "/link-to-file");
  fs::create_symlink(root + "/sub", root + "/link-to-dir");
  // A pipe is checked because reading one could block; it must be passed over as not a regular
  // file.
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);

  Seen seen;
  EXPECT_EQ(walk_files(root, seen), (std::vector<std::string>{
                                        root + "/.git/config",
                                        root + "/sub/x.4th",
                                        root + "/visible.txt",
                                    }));
  // Passed over, not missed: the walk did hand them to the callback.
  for (const char* name :
       {"/.hidden", "/.old.4th", "/link-to-file", "/link-to-dir", "/pipe", "/sub", "/.git"}) {
    ASSERT_TRUE(seen.contains(root + name)) << name;
    EXPECT_EQ(seen[root + name], EntryKind::kPassOver) << name;
  }
  // The link to sub is reported but never followed, so nothing under it is seen.
  EXPECT_FALSE(seen.contains(root + "/link-to-dir/x.4th"));
}

TEST(ClassifyEntry, BaseDirectoryWithTrailingSlashesNamesFilesAlike) {
  TempDir dir;
  dir.write("caps/core/init.4th", "Block 2048\n");
  const std::string base = dir.str() + "/caps//";
  std::vector<std::string> relatives;
  Seen seen;
  for (const std::string& path : walk_files(base, seen)) {
    // Each file's relative path is taken against the same base, trailing slashes included.
    relatives.emplace_back(relative_path(SourceTree(base.c_str()), path));
  }
  EXPECT_EQ(relatives, std::vector<std::string>{"core/init.4th"});
}

TEST(ClassifyEntry, BaseDirectoryThatIsAFileIsItsOnlyEntry) {
  TempDir dir;
  const std::string file = dir.write("logo.bin", "L").string();
  Seen seen;
  EXPECT_EQ(walk_files(file, seen), std::vector<std::string>{file});
  // With the file as its own base, nothing is cut off.
  EXPECT_EQ(relative_path(SourceTree(file.c_str()), file), file);
}

TEST(ClassifyEntry, BaseDirectoryThatIsALinkIsFollowedButNoLinkBelowIt) {
  TempDir dir;
  dir.write("real/a.4th", "Block 2048\n");
  dir.write("other/b.4th", "Block 2049\n");
  fs::create_directory_symlink(dir.str() + "/other", dir.str() + "/real/inner");
  const std::string link = dir.str() + "/link";
  fs::create_symlink(dir.str() + "/real", link);

  Seen seen;
  EXPECT_EQ(walk_files(link, seen), std::vector<std::string>{link + "/a.4th"});
  // Followed, the base link is reported as a folder, which classify_entry passes over.
  EXPECT_EQ(seen[link], EntryKind::kPassOver);  // the folder itself
  EXPECT_EQ(seen[link + "/inner"], EntryKind::kPassOver);
  // The inner link is not followed, so b.4th is never reached.
  EXPECT_FALSE(seen.contains(link + "/inner/b.4th"));
}

}  // namespace
}  // namespace podwright
