// The generation timestamp written into the banners of the generated source
// and of the manifest. SOURCE_DATE_EPOCH, when set, replaces the clock so
// that two runs over the same tree give byte-identical output.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace podwright {

struct TimestampSource {
  std::optional<std::time_t> fixed;  // unset: read the clock when asked
};

// Latest time strftime's four-digit year can show: 9999-12-31T23:59:59Z.
inline constexpr long long kMaxSourceDateEpoch = 253402300799LL;

// Reads SOURCE_DATE_EPOCH. When it is set but is not a non-negative decimal
// integer of at most kMaxSourceDateEpoch, prints the error and returns
// std::nullopt; runs check this before walking, so a long walk is not wasted
// on a mistake in the caller's setup.
std::optional<TimestampSource> timestamp_source_from_environment();

// Parses one SOURCE_DATE_EPOCH value (digits only).
std::optional<std::time_t> parse_source_date_epoch(const char* text);

// "%Y-%m-%dT%H:%M:%SZ" in UTC.
std::string generation_timestamp(const TimestampSource& source);

}  // namespace podwright
