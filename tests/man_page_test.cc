// The hand-written man page must format without a single groff warning, so
// that `man podwright` never shows a garbled request.
#include <gtest/gtest.h>

#include <filesystem>

#include "expected_text.h"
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

// The page's header names the version that --version prints and the package
// carries, so a release that bumps one must bump the page too.
TEST(ManPage, HeaderCarriesTheProjectVersion) {
  const std::string page = read_file(std::string(PODWRIGHT_SOURCE_DIR) + "/doc/podwright.1");
  const std::size_t th = page.find("\n.TH PODWRIGHT 1 ");
  ASSERT_NE(th, std::string::npos);
  const std::string header = page.substr(th + 1, page.find('\n', th + 1) - th - 1);
  std::string version = version_line();
  version.pop_back();  // the line feed
  EXPECT_NE(header.find("\"" + version + "\""), std::string::npos) << header;
}

}  // namespace
}  // namespace podwright::testing
