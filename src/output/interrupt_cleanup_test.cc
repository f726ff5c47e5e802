#include "output/interrupt_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace podwright {
namespace {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/podwright-interrupt-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    ASSERT_EQ(watched_files(), 0u);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string file(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  static std::string text_of(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// Each token frees its own slot, in whatever order they go, and only its own.
TEST_F(Registry, EachTokenFreesItsOwnSlot) {
  {
    InterruptWatch first = InterruptWatch::temporary("a");
    InterruptWatch second = InterruptWatch::in_place(0);
    InterruptWatch third = InterruptWatch::temporary("c");
    EXPECT_EQ(watched_files(), 3u);
    first.release();
    EXPECT_FALSE(first.watching());
    EXPECT_TRUE(second.watching());
    EXPECT_EQ(watched_files(), 2u);
    InterruptWatch moved = std::move(third);
    EXPECT_FALSE(third.watching());
    EXPECT_EQ(watched_files(), 2u);
    second = InterruptWatch::temporary("d");  // frees the slot it held
    EXPECT_EQ(watched_files(), 2u);
  }
  EXPECT_EQ(watched_files(), 0u);
  // Past the last slot a file is not watched, and nothing else is disturbed.
  std::vector<InterruptWatch> all;
  for (std::size_t i = 0; i <= InterruptWatch::kSlots; ++i) {
    all.push_back(InterruptWatch::temporary("x"));
  }
  EXPECT_EQ(watched_files(), InterruptWatch::kSlots);
  EXPECT_FALSE(all.back().watching());
  all.clear();
  EXPECT_EQ(watched_files(), 0u);
}

// An interrupt undoes every file still watched, whichever was watched first
// or released last, and leaves alone the ones released.
TEST_F(Registry, AnInterruptUndoesEveryWatchedFile) {
  const std::string arena = file(".out.c.arena.X", "arena");
  const std::string source = file(".out.c.Y", "source");
  const std::string renamed = file(".dep.d.Z", "kept");
  const std::string in_place = file("out.c", "part of a text");
  const std::string depfile = file("out.d", "part of a longer text than the fallback");
  static const char kFallback[] = "out.c: force\n";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int out = open(in_place.c_str(), O_WRONLY);
    const int dep = open(depfile.c_str(), O_WRONLY);
    InterruptWatch a = InterruptWatch::temporary(arena.c_str());
    InterruptWatch r = InterruptWatch::temporary(renamed.c_str());
    InterruptWatch o = InterruptWatch::in_place(out);
    InterruptWatch s = InterruptWatch::temporary(source.c_str());
    InterruptWatch d = InterruptWatch::in_place(dep, kFallback, sizeof kFallback - 1, 100);
    r.release();
    raise(SIGTERM);
    _exit(0);  // not reached: the handler ends the process by the signal
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(std::filesystem::exists(arena));
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(text_of(renamed), "kept");
  struct stat dated;
  ASSERT_EQ(stat(in_place.c_str(), &dated), 0);
  EXPECT_EQ(dated.st_size, 0);
  EXPECT_EQ(dated.st_mtime, 0);
  EXPECT_EQ(text_of(depfile), kFallback);
}

}  // namespace
}  // namespace podwright
