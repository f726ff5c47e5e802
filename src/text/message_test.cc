/*
 * Checks that the message functions write prefix, formatted text and one line feed, whether the
 * format fits the combined 512-byte format or takes the three-write path.
 */
#include "text/message.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_support.h"

namespace podwright {
namespace {

TEST(Message, PrefixTextAndLineFeed) {
  testing::CapturedStream out;
  ASSERT_NE(out.file(), nullptr);
  print_error_to(out.file(), "cannot open '%s': %s", "a.bin", "Permission denied");
  print_warning_to(out.file(), "skipping '%s' \xE2\x80\x94 too many block files (max %d)", "b.4th",
                   256);
  // The format enters the combined format as a %s argument, so %% stays %% there and vfprintf
  // still prints one percent sign.
  print_error_to(out.file(), "100%% of %d", 7);
  EXPECT_EQ(out.text(),
            "podwright: ERROR: cannot open 'a.bin': Permission denied\n"
            "podwright: WARNING: skipping 'b.4th' \xE2\x80\x94 too many block files (max 256)\n"
            "podwright: ERROR: 100% of 7\n");
}

// A format longer than the room for the combined format still gives the
// same bytes.
TEST(Message, LongFormatKeepsItsBytes) {
  const std::string long_text(2000, 'x');
  // With the prefix, 2003 bytes of format overflow the combined format's room.
  const std::string format = long_text + " %d";
  testing::CapturedStream out;
  ASSERT_NE(out.file(), nullptr);
  print_warning_to(out.file(), format.c_str(), 42);
  EXPECT_EQ(out.text(), "podwright: WARNING: " + long_text + " 42\n");
}

}  // namespace
}  // namespace podwright
