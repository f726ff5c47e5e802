#include "tree/source_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

namespace fs = std::filesystem;
using podwright::testing::TempDir;

struct BaseDirCase {
  const char* argument;
  std::uint64_t expected_len;
};

TEST(RecordBaseDir, TrimsOnlyTheRememberedLength) {
  const BaseDirCase cases[] = {
      {"caps", 4}, {"caps/", 4}, {"caps///", 4},    {"/", 0},
      {"///", 0},  {"", 0},      {"/srv/caps/", 9}, {"a//b", 4},  // inner slashes stay
  };
  for (const BaseDirCase& c : cases) {
    record_base_dir(c.argument);
    EXPECT_EQ(base_dir_len, c.expected_len) << '"' << c.argument << '"';
    // Messages print the argument as given, so it is kept, not copied.
    EXPECT_EQ(base_dir, c.argument);
  }
}

struct RelativeCase {
  const char* base;
  const char* walk_path;
  const char* expected;
};

TEST(RelativePath, DropsTheBaseDirectoryAndOneSlash) {
  const RelativeCase cases[] = {
      {"caps", "caps/core/init.4th", "core/init.4th"},
      {"caps/", "caps/core/init.4th", "core/init.4th"},
      {"caps///", "caps/core/init.4th", "core/init.4th"},
      {"/", "/etc/hostname", "etc/hostname"},
      {"///", "/etc/hostname", "etc/hostname"},
      {"/srv/caps/", "/srv/caps/logo.bin", "logo.bin"},
      // The base directory is the file itself: the whole walk path.
      {"caps/logo.bin", "caps/logo.bin", "caps/logo.bin"},
      {"./logo.bin", "./logo.bin", "./logo.bin"},
      // No "/" right after the base directory's length.
      {"caps", "capsule/x", "capsule/x"},
  };
  for (const RelativeCase& c : cases) {
    record_base_dir(c.base);
    EXPECT_EQ(relative_path(c.walk_path), c.expected) << "base " << c.base;
  }
}

struct NameCase {
  std::string relative;
  std::string expected;
};

TEST(BuildCapsuleName, ReplacesSlashesOnly) {
  const NameCase cases[] = {
      {"logo.bin", "logo.bin"},
      {"core/init.4th", "core:init.4th"},
      {"a/b", "a:b"},
      {"a:b", "a:b"},
      {"a//b/", "a::b:"},
      {".git/config", ".git:config"},
      {"\xC3\xA9t\xC3\xA9/\xE2\x82\xAC", "\xC3\xA9t\xC3\xA9:\xE2\x82\xAC"},
      {"", ""},
  };
  for (const NameCase& c : cases) {
    char field[kNameFieldSize];
    std::memset(field, 'Z', sizeof field);
    ASSERT_EQ(build_capsule_name(c.relative, field), 1) << c.relative;
    EXPECT_EQ(std::string(field), c.expected);
  }
}

TEST(BuildCapsuleName, LongestNameFillsTheField) {
  std::string relative;
  while (relative.size() < 511) relative += "d/";
  relative.resize(511);
  std::string expected = relative;
  std::replace(expected.begin(), expected.end(), '/', ':');

  char field[kNameFieldSize];
  std::memset(field, 'Z', sizeof field);
  ASSERT_EQ(build_capsule_name(relative, field), 1);
  EXPECT_EQ(std::string_view(field, 511), expected);
  EXPECT_EQ(field[511], '\0');
}

TEST(BuildCapsuleName, TooLongLeavesTheFieldUntouched) {
  const std::string relative(512, 'a');
  char field[kNameFieldSize];
  std::memset(field, 'Z', sizeof field);
  EXPECT_EQ(build_capsule_name(relative, field), 0);
  EXPECT_EQ(std::string_view(field, sizeof field), std::string(kNameFieldSize, 'Z'));
}

TEST(IsBlockFile, ComparesTheLastFourBytesExactly) {
  const std::pair<const char*, bool> cases[] = {
      {"x.4th", true},      {"sub/x.4th", true},  {"caps/sub/x.4th", true},
      {".4th", true},  // hidden: the shared filter passes it over first
      {"x.4TH", false},     {"x.4th.bak", false}, {"4th", false},
      {"x4th", false},      {"x.4t", false},      {"", false},
      {"dir.4th/x", false},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(is_block_file(path), expected) << path;
  }
}

// What a walk handed to its callback, walk path to classification. nftw
// takes a plain function, hence the static.
std::map<std::string, EntryKind>& seen() {
  static std::map<std::string, EntryKind> entries;
  return entries;
}

int record_entry(const char* walk_path, const struct stat* status, int type_flag,
                 struct FTW* position) {
  seen()[walk_path] = classify_entry(walk_path, status, type_flag, position);
  return 0;
}

// Walks `base` and returns the walk paths that classify as files.
std::vector<std::string> walk_files(const std::string& base) {
  seen().clear();
  record_base_dir(base.c_str());
  EXPECT_EQ(walk_tree(record_entry), 0);
  std::vector<std::string> files;
  for (const auto& [path, kind] : seen()) {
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
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);

  EXPECT_EQ(walk_files(root), (std::vector<std::string>{
                                  root + "/.git/config",
                                  root + "/sub/x.4th",
                                  root + "/visible.txt",
                              }));
  // Passed over, not missed: the walk did hand them to the callback.
  for (const char* name :
       {"/.hidden", "/.old.4th", "/link-to-file", "/link-to-dir", "/pipe", "/sub", "/.git"}) {
    ASSERT_TRUE(seen().contains(root + name)) << name;
    EXPECT_EQ(seen()[root + name], EntryKind::kPassOver) << name;
  }
  EXPECT_FALSE(seen().contains(root + "/link-to-dir/x.4th"));
}

TEST(ClassifyEntry, BaseDirectoryWithTrailingSlashesNamesFilesAlike) {
  TempDir dir;
  dir.write("caps/core/init.4th", "Block 2048\n");
  const std::string base = dir.str() + "/caps//";
  std::vector<std::string> relatives;
  for (const std::string& path : walk_files(base)) {
    relatives.emplace_back(relative_path(path));
  }
  EXPECT_EQ(relatives, std::vector<std::string>{"core/init.4th"});
}

TEST(ClassifyEntry, BaseDirectoryThatIsAFileIsItsOnlyEntry) {
  TempDir dir;
  const std::string file = dir.write("logo.bin", "L").string();
  EXPECT_EQ(walk_files(file), std::vector<std::string>{file});
  EXPECT_EQ(relative_path(file), file);
}

TEST(ClassifyEntry, BaseDirectoryThatIsALinkIsFollowedButNoLinkBelowIt) {
  TempDir dir;
  dir.write("real/a.4th", "Block 2048\n");
  dir.write("other/b.4th", "Block 2049\n");
  fs::create_directory_symlink(dir.str() + "/other", dir.str() + "/real/inner");
  const std::string link = dir.str() + "/link";
  fs::create_symlink(dir.str() + "/real", link);

  EXPECT_EQ(walk_files(link), std::vector<std::string>{link + "/a.4th"});
  EXPECT_EQ(seen()[link], EntryKind::kPassOver);  // the folder itself
  EXPECT_EQ(seen()[link + "/inner"], EntryKind::kPassOver);
  EXPECT_FALSE(seen().contains(link + "/inner/b.4th"));
}

}  // namespace
}  // namespace podwright
