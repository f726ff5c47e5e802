#include "tree/output_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "expected_text.h"
#include "test_support.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::string_view kModeFirstLines = "/* made by the mode */\n";

struct UnwalkedCase {
  const char* label;
  const char* target;    // relative to the test folder
  const char* contents;  // nullptr: no such file
  bool refused;
};

// The file an output would replace, which the walk may not have met (a
// hidden name, a folder it cannot list): only a file of the tree's own that
// no run of this mode wrote is refused.
TEST(RefuseUnwalkedTreeFile, RefusesOnlyAFileOfTheTreesOwn) {
  const UnwalkedCase cases[] = {
      {"previous output", "caps/.hidden/out.c", "/* made by the mode */\nrest\n", false},
      {"empty", "caps/.hidden/out.c", "", false},
      {"the tree's own", "caps/.hidden/out.c", "int x;\n", true},
      {"shorter than the first lines", "caps/.hidden/out.c", "/* made", true},
      {"outside the tree", "build/out.c", "int x;\n", false},
      {"no such file", "caps/.hidden/out.c", nullptr, false},
  };
  for (const UnwalkedCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    dir.mkdir("caps/.hidden");
    dir.mkdir("build");
    const std::string target = dir.str() + "/" + c.target;
    if (c.contents != nullptr) dir.write(c.target, c.contents);
    const std::string base = dir.str() + "/caps";
    SourceTree tree(base.c_str());
    tree.excluded_output = exclude_existing_output(target.c_str(), kModeFirstLines);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(refuse_unwalked_tree_file(tree, target.c_str()), c.refused ? -1 : 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              c.refused ? testing::refusing_to_overwrite(target) : "");
  }
}

// The output is known by identity, so another name for it (a hard link)
// is the output too, and the refusal names the output as given.
TEST(ExcludedOutput, KnowsTheOutputByIdentity) {
  TempDir dir;
  const std::string output = dir.write("caps/out.c", "int x;\n").string();
  const std::string other_name = dir.str() + "/caps/same.c";
  fs::create_hard_link(output, other_name);
  const std::string other = dir.write("caps/other.c", "int x;\n").string();
  const ExcludedOutput excluded = exclude_existing_output(output.c_str(), kModeFirstLines);
  struct stat status {};
  ASSERT_EQ(lstat(other_name.c_str(), &status), 0);
  EXPECT_TRUE(is_excluded_output(excluded, status));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(pass_over_excluded_output(excluded, other_name.c_str()), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), testing::refusing_to_overwrite(output));
  ASSERT_EQ(lstat(other.c_str(), &status), 0);
  EXPECT_FALSE(is_excluded_output(excluded, status));
  // No output existed: nothing is excluded.
  EXPECT_FALSE(is_excluded_output(
      exclude_existing_output((dir.str() + "/none.c").c_str(), kModeFirstLines), status));
}

}  // namespace
}  // namespace podwright
