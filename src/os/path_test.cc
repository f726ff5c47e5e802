/*
 * Tests path splitting against a table of paths, then joining, then link following through real
 * links made in a fresh folder under /tmp, which is removed after each test.
 */
#include "os/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace podwright {
namespace {

struct Split {
  const char* path;
  const char* folder;
  const char* name;
};

TEST(Path, SplitsAndJoinsAlike) {
  // "./out.c" splits to "." so that join_path gives back a bare "out.c", and a trailing slash
  // leaves an empty name.
  const Split cases[] = {
      {"out.c", ".", "out.c"},   {"/out.c", "/", "out.c"}, {"a/b/out.c", "a/b", "out.c"},
      {"./out.c", ".", "out.c"}, {"a/", "a", ""},          {"/a/b", "/a", "b"},
  };
  for (const Split& split : cases) {
    SCOPED_TRACE(split.path);
    EXPECT_EQ(folder_of(split.path), split.folder);
    EXPECT_EQ(name_of(split.path), split.name);
  }
  EXPECT_EQ(join_path(".", "out.c"), "out.c");
  EXPECT_EQ(join_path("/", "out.c"), "/out.c");
  EXPECT_EQ(join_path("a/b", "out.c"), "a/b/out.c");
}

class LinkChain : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp puts the made folder's name in place of the XXXXXX, in this array itself.
    char name[] = "/tmp/podwright-path-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(LinkChain, FollowsRelativeAndAbsoluteTargetsToTheirEnd) {
  std::filesystem::create_directory(dir_ + "/sub");
  std::filesystem::create_symlink("sub/middle", dir_ + "/first");
  std::filesystem::create_symlink(dir_ + "/sub/last", dir_ + "/sub/middle");
  std::filesystem::create_symlink("../missing.c", dir_ + "/sub/last");
  LinkEnd end = follow_links(dir_ + "/first");
  // "../missing.c" is joined to its link's folder dir/sub without "..", being resolved, and ENOENT
  // reports that nothing is there.
  EXPECT_EQ(end.path, dir_ + "/sub/../missing.c");
  EXPECT_EQ(end.error, ENOENT);

  std::filesystem::create_directory(dir_ + "/real");
  std::filesystem::create_symlink("real", dir_ + "/to_real");
  end = follow_links(dir_ + "/to_real");
  EXPECT_EQ(end.path, dir_ + "/real");
  EXPECT_EQ(end.error, 0);
}

TEST_F(LinkChain, StopsAtALoop) {
  std::filesystem::create_symlink("b", dir_ + "/a");
  std::filesystem::create_symlink("a", dir_ + "/b");
  // Each of a and b leads to the other, so the forty links run out and ELOOP comes back.
  EXPECT_EQ(follow_links(dir_ + "/a").error, ELOOP);
}

}  // namespace
}  // namespace podwright
