/*
 * Turns SOURCE_DATE_EPOCH into a fixed clock and formats generation times. The environment is read
 * and checked once into a TimestampSource, and generation_timestamp later turns that into UTC
 * text, reading the clock when no value was set.
 */
#include "cli/timestamp.h"

#include <cstdio>
#include <cstdlib>

#include "text/display_form.h"
#include "text/message.h"

namespace podwright {

std::optional<std::time_t> parse_source_date_epoch(const char* text) {
  if (*text == '\0') return std::nullopt;
  long long seconds = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    seconds = seconds * 10 + (*p - '0');
    // The check runs after each digit, so seconds stays at most the limit before the next
    // multiply. The largest value reached is about 2.5e12, well within long long, so a 25-digit
    // value is refused instead of wrapping around.
    if (seconds > kMaxSourceDateEpoch) return std::nullopt;
  }
  return static_cast<std::time_t>(seconds);
}

std::optional<TimestampSource> timestamp_source_from_environment() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr) return TimestampSource{};
  auto seconds = parse_source_date_epoch(text);
  if (!seconds) {
    print_error(
        "SOURCE_DATE_EPOCH must be a whole number of seconds from 0 "
        "to %lld, not '%s'",
        kMaxSourceDateEpoch, Shown(text).c_str());
    return std::nullopt;
  }
  return TimestampSource{seconds};
}

std::string generation_timestamp(const TimestampSource& source) {
  std::time_t now = source.fixed ? *source.fixed : std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  // The widest text, "9999-12-31T23:59:59Z", is 20 bytes plus the terminator, so 32 bytes always
  // fits.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace podwright
