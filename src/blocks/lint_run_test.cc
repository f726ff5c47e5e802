#include "blocks/lint_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "expected_text.h"
#include "test_support.h"

namespace podwright {
namespace {

struct SummaryCase {
  std::int64_t files;
  std::int64_t failing;
  std::int64_t errors;
  bool fails;  // the verdict, kept apart from the text so that both are checked
};

// Counts past 2^31 once wrapped to negative numbers and read as a pass; a
// tree big enough to reach them takes far too long to build in a test.
TEST(LintSummary, VerdictComesFromFailingFilesAndErrorsAtAnyCount) {
  constexpr std::int64_t k2To31 = std::int64_t{1} << 31;
  const SummaryCase cases[] = {
      {0, 0, 0, false},
      {3, 2, 5, true},
      {0, 0, 1, true},
      {2147483647, 0, 0, false},
      {256, 256, k2To31, true},
      {256, 256, 256 * std::int64_t{8388608}, true},
      {k2To31 * 4, k2To31 * 2, k2To31 * k2To31, true},
      // Even a count that did wrap to zero cannot pass while a file failed.
      {1, 1, 0, true},
  };
  for (const SummaryCase& c : cases) {
    testing::CapturedStream out;
    write_lint_summary(out.file(), c.files, c.failing, c.errors);
    EXPECT_EQ(out.text(), testing::lint_summary(c.files, c.failing, c.errors));
    EXPECT_EQ(lint_failed(c.failing, c.errors), c.fails)
        << c.files << " " << c.failing << " " << c.errors;
  }
}

}  // namespace
}  // namespace podwright
