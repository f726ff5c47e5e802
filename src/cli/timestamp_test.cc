#include "cli/timestamp.h"

#include <gtest/gtest.h>

#include <optional>

namespace podwright {
namespace {

struct EpochCase {
  const char* text;
  std::optional<std::time_t> seconds;  // unset: refused
};

// Digits only, from 0 to the last second a four-digit year shows; a value
// far past the limit must be refused, not wrap around to a small one.
TEST(SourceDateEpoch, ParsesDigitsUpToTheLimit) {
  const EpochCase cases[] = {
      {"", std::nullopt},
      {"0", 0},
      {"1700000000", 1700000000},
      {"007", 7},
      {"253402300799", kMaxSourceDateEpoch},
      {"253402300800", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"0x10", std::nullopt},
      {"1234567890123456789012345", std::nullopt},
      {"18446744073709551617", std::nullopt},  // 2^64 + 1
  };
  for (const EpochCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_source_date_epoch(c.text), c.seconds);
  }
}

TEST(SourceDateEpoch, TimestampIsUtc) {
  const struct {
    std::time_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},
      {kMaxSourceDateEpoch, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generation_timestamp(TimestampSource{c.seconds}), c.text);
  }
}

}  // namespace
}  // namespace podwright
