#include "tree/walk_frame.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "expected_text.h"
#include "test_support.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

using podwright::testing::TempDir;

// What the frame handed to the mode, one field per handler.
struct Calls {
  std::string file;
  int level = -1;
  std::string unreadable;
  int error = 0;
  std::string out_of_memory;
};

Calls calls;
bool throw_in_on_file = false;

int on_file(const WalkEntry& entry) {
  if (throw_in_on_file) throw std::bad_alloc();
  calls.file = entry.path;
  calls.level = entry.level;
  return 7;
}

int on_unreadable(const char* walk_path, int error) {
  calls.unreadable = walk_path;
  calls.error = error;
  return 8;
}

int on_out_of_memory(const char* walk_path) {
  calls.out_of_memory = walk_path;
  return 9;
}

constexpr std::string_view kFirstLines = "/* made by the mode */\n";

class WalkFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = Calls();
    throw_in_on_file = false;
    record_base_dir(dir_.str().c_str());
  }
  // No excluded output outlives the test.
  void TearDown() override { exclude_existing_output((dir_.str() + "/none").c_str(), {}); }

  // Hands `path` to the frame as the walk would, with errno set to `error`
  // beforehand as the walk leaves it.
  int hand(const std::string& path, int type_flag, bool checks_previous_output, int error = 0) {
    const WalkHandlers handlers{on_file, on_unreadable, on_out_of_memory, checks_previous_output};
    struct stat status {};
    if (type_flag == FTW_F) {
      EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    }
    const struct FTW position { static_cast<int>(path.rfind('/') + 1), 2 };
    errno = error;
    return walk_entry(handlers, path.c_str(), &status, type_flag, &position);
  }

  TempDir dir_;
};

TEST_F(WalkFrame, HandsEachKindOfEntryToItsHandler) {
  const std::string file = dir_.write("sub/a.4th", "Block 2048\n").string();
  EXPECT_EQ(hand(file, FTW_F, true), 7);
  EXPECT_EQ(calls.file, file);
  EXPECT_EQ(calls.level, 2);

  // The walk's reason survives whatever the frame does before the handler.
  calls = Calls();
  const std::string folder = dir_.mkdir("locked").string();
  EXPECT_EQ(hand(folder, FTW_DNR, true, EACCES), 8);
  EXPECT_EQ(calls.unreadable, folder);
  EXPECT_EQ(calls.error, EACCES);

  // Folders and hidden names reach no handler.
  calls = Calls();
  EXPECT_EQ(hand(folder, FTW_D, true), 0);
  EXPECT_EQ(hand(dir_.write(".hidden", "h").string(), FTW_F, true), 0);
  EXPECT_EQ(calls.file, "");
  EXPECT_EQ(calls.unreadable, "");
}

TEST_F(WalkFrame, OutOfMemoryInTheModeGoesToItsHandler) {
  const std::string file = dir_.write("a.4th", "Block 2048\n").string();
  throw_in_on_file = true;
  EXPECT_EQ(hand(file, FTW_F, true), 9);
  EXPECT_EQ(calls.out_of_memory, file);
}

struct PreviousOutputCase {
  const char* contents;
  bool checks_previous_output;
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
    calls = Calls();
    const std::string output = dir_.write("out.c", c.contents).string();
    exclude_existing_output(output.c_str(), kFirstLines);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(hand(output, FTW_F, c.checks_previous_output), c.result);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls.file == output, c.reaches_on_file);
    EXPECT_EQ(printed, c.refused ? testing::refusing_to_overwrite(output) : "");
  }
  // Any other file of the tree goes on to the mode.
  calls = Calls();
  const std::string other = dir_.write("other.c", "x\n").string();
  EXPECT_EQ(hand(other, FTW_F, true), 7);
  EXPECT_EQ(calls.file, other);
}

}  // namespace
}  // namespace podwright
