/*
 * Checks alignment parsing against every power of two up to kMaxAlignment and against texts that
 * must be refused, and checks ArenaLayout against tables of capsule sizes with their expected
 * offsets, padding and total size.
 */
#include "capsules/arena_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace podwright {
namespace {

TEST(AlignmentFromText, PowersOfTwoFromOneTo65536Only) {
  for (std::uint32_t n = 1; n <= kMaxAlignment; n *= 2) {
    EXPECT_EQ(alignment_from_text(std::to_string(n)), n);
  }
  // "131072" and "4294967296" fail the length check, while "65535" and "99999" pass the digit
  // checks but are no power of two or exceed the maximum.
  for (const char* text : {"", "0", "3", "12", "65535", "131072", "016", "+16", "-16", " 16", "16 ",
                           "0x10", "1e4", "4294967296", "99999"}) {
    EXPECT_EQ(alignment_from_text(text), std::nullopt) << "'" << text << "'";
  }
}

// Every capsule after the first starts at the next multiple; a capsule that
// already ends on one gets no padding.
TEST(ArenaLayout, EachCapsuleStartsOnTheNextMultiple) {
  struct Case {
    std::uint32_t alignment;
    std::vector<std::uint64_t> sizes;
    std::vector<std::uint64_t> offsets;
    std::vector<std::uint64_t> padding;
    std::uint64_t size;
  };
  // With alignment 8 and sizes 7, 1, 9: capsule 1 starts at 8 after 1 byte of padding and ends at
  // 9, capsule 2 starts at 16 after 7, so the arena is 25 bytes.
  const Case cases[] = {
      {1, {7, 1, 9}, {0, 7, 8}, {0, 0, 0}, 17},
      {8, {7, 1, 9}, {0, 8, 16}, {0, 1, 7}, 25},
      {8, {8, 16, 1}, {0, 8, 24}, {0, 0, 0}, 25},
      {65536, {1, 65536, 1}, {0, 65536, 131072}, {0, 65535, 0}, 131073},
      {4096, {}, {}, {}, 0},
  };
  for (const Case& c : cases) {
    // Only `size` is set; the layout reads nothing else of a record.
    std::vector<CapsuleRecord> records(c.sizes.size());
    for (std::size_t i = 0; i < c.sizes.size(); ++i) records[i].size = c.sizes[i];
    const ArenaLayout layout(records, c.alignment);
    ASSERT_EQ(layout.count(), c.sizes.size()) << c.alignment;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(layout[i].offset, c.offsets[i]) << c.alignment << " capsule " << i;
      EXPECT_EQ(layout[i].padding, c.padding[i]) << c.alignment << " capsule " << i;
    }
    EXPECT_EQ(layout.size(), c.size) << c.alignment;
  }
}

}  // namespace
}  // namespace podwright
