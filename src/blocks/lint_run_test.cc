#include "blocks/lint_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace podwright {
namespace {

struct SummaryCase {
  std::int64_t files;
  std::int64_t failing;
  std::int64_t errors;
  const char* expected;
};

// Counts past 2^31 once wrapped to negative numbers and read as a pass; a
// tree big enough to reach them takes far too long to build in a test.
TEST(LintSummary, VerdictComesFromFailingFilesAndErrorsAtAnyCount) {
  constexpr std::int64_t k2To31 = std::int64_t{1} << 31;
  const SummaryCase cases[] = {
      {0, 0, 0, "podwright lint: 0 file(s), 0 failing, 0 violation(s)  [ALL PASS]\n"},
      {3, 2, 5, "podwright lint: 3 file(s), 2 failing, 5 violation(s)  [FAIL]\n"},
      {0, 0, 1, "podwright lint: 0 file(s), 0 failing, 1 violation(s)  [FAIL]\n"},
      {2147483647, 0, 0,
       "podwright lint: 2147483647 file(s), 0 failing, 0 violation(s)  [ALL PASS]\n"},
      {256, 256, k2To31,
       "podwright lint: 256 file(s), 256 failing, 2147483648 violation(s)  [FAIL]\n"},
      {256, 256, 256 * std::int64_t{8388608},
       "podwright lint: 256 file(s), 256 failing, 2147483648 violation(s)  [FAIL]\n"},
      {k2To31 * 4, k2To31 * 2, k2To31 * k2To31,
       "podwright lint: 8589934592 file(s), 4294967296 failing, 4611686018427387904 violation(s)  "
       "[FAIL]\n"},
      // Even a count that did wrap to zero cannot pass while a file failed.
      {1, 1, 0, "podwright lint: 1 file(s), 1 failing, 0 violation(s)  [FAIL]\n"},
  };
  for (const SummaryCase& c : cases) {
    testing::CapturedStream out;
    write_lint_summary(out.file(), c.files, c.failing, c.errors);
    EXPECT_EQ(out.text(), c.expected);
    EXPECT_EQ(lint_failed(c.failing, c.errors), std::string(c.expected).ends_with("[FAIL]\n"));
  }
}

}  // namespace
}  // namespace podwright
