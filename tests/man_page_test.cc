// The hand-written man page must format without a single groff warning, so
// that `man podwright` never shows a garbled request.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace podwright::testing {
namespace {

TEST(ManPage, FormatsWithoutWarnings) {
  const std::string groff = "/usr/bin/groff";
  ASSERT_TRUE(std::filesystem::exists(groff)) << "install groff-base to check the man page";
  const std::string page = std::string(PODWRIGHT_SOURCE_DIR) + "/doc/podwright.1";
  const RunResult result = run_program(groff, {"groff", "-man", "-ww", "-z", page});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace podwright::testing
