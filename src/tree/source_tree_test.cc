/*
 * Table tests for SourceTree's trimmed length, relative_path and build_capsule_name. Edge cases
 * include the root, an empty argument, a base that is the file itself, a base that is only a
 * prefix of a longer name, and names at and one past the length limit.
 */
#include "tree/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace podwright {
namespace {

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
    const SourceTree tree(c.argument);
    EXPECT_EQ(tree.base_dir_len, c.expected_len) << '"' << c.argument << '"';
    // Messages print the argument as given, so it is kept, not copied.
    EXPECT_EQ(tree.base_dir, c.argument);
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
    // The temporary SourceTree points at c.base, which outlives the call.
    EXPECT_EQ(relative_path(SourceTree(c.base), c.walk_path), c.expected) << "base " << c.base;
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
    // Filling with 'Z' makes a missing terminator or a stray write show up in the comparison.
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
  // 511 bytes of name plus the terminator at index 511 is the longest name accepted.
  EXPECT_EQ(field[511], '\0');
}

TEST(BuildCapsuleName, TooLongLeavesTheFieldUntouched) {
  // One byte over the longest accepted name.
  const std::string relative(512, 'a');
  char field[kNameFieldSize];
  std::memset(field, 'Z', sizeof field);
  EXPECT_EQ(build_capsule_name(relative, field), 0);
  EXPECT_EQ(std::string_view(field, sizeof field), std::string(kNameFieldSize, 'Z'));
}

}  // namespace
}  // namespace podwright
