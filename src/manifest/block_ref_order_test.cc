#include "manifest/block_ref_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace podwright {
namespace {

using Records = std::vector<std::vector<std::int32_t>>;

// What the block map lists, by the plain definition: every (number, place),
// sorted.
std::vector<std::pair<std::int32_t, std::int32_t>> by_definition(const Records& records) {
  std::vector<std::pair<std::int32_t, std::int32_t>> refs;
  for (std::int32_t place = 0; place < static_cast<std::int32_t>(records.size()); ++place) {
    for (std::int32_t lbn : records[static_cast<std::size_t>(place)]) refs.emplace_back(lbn, place);
  }
  std::sort(refs.begin(), refs.end());
  return refs;
}

std::vector<std::pair<std::int32_t, std::int32_t>> ordered(const Records& records) {
  std::vector<ManifestEntry> entries(records.size());
  for (std::size_t place = 0; place < records.size(); ++place) {
    std::vector<std::int32_t> blocks = records[place];
    std::sort(blocks.begin(), blocks.end());  // as collection stores them
    entries[place].block_count = static_cast<std::int32_t>(blocks.size());
    std::copy(blocks.begin(), blocks.end(), entries[place].blocks);
  }
  const auto order = std::make_unique<BlockRefOrder>(entries);
  std::vector<std::pair<std::int32_t, std::int32_t>> refs;
  for (std::size_t i = 0; i < order->size(); ++i)
    refs.emplace_back((*order)[i].lbn, (*order)[i].entry);
  return refs;
}

struct OrderCase {
  std::string name;
  Records records;
};

class BlockRefOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(BlockRefOrder, IsByNumberThenPlace) {
  EXPECT_EQ(ordered(GetParam().records), by_definition(GetParam().records));
}

// Numbers that differ only in one byte, or share the lowest bytes and differ
// above them, catch a pass skipped or run on the wrong byte; the sign bit
// catches an unsigned order.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockRefOrder,
    ::testing::Values(
        OrderCase{"NoRecords", {}}, OrderCase{"NoNumbers", {{}, {}, {}}},
        OrderCase{"OneNumber", {{42}}},
        OrderCase{"TiesInPlaceOrder", {{7, 4096}, {7}, {4096, 7}, {4096}}},
        OrderCase{"SignedRange", {{INT32_MAX, 0, -1}, {INT32_MIN, 1}, {-256, 255, 256}}},
        OrderCase{"HighBytesOnly", {{0x10000, 0x30000}, {0x20000, 0x1000000}, {0x10000}}},
        OrderCase{"LowBytesShared", {{0x0101, 0x0201}, {0x0301, 0x0101}, {0x7F000001}}},
        OrderCase{"AllOneNumber", {{5}, {5}, {5}, {5}}}),
    [](const auto& info) { return info.param.name; });

// Full tables of random numbers, drawn from ranges of one to four bytes.
TEST(BlockRefOrderRandom, AgreesWithTheDefinition) {
  std::mt19937 random(20261218);
  for (std::int64_t range :
       {std::int64_t{200}, std::int64_t{5000}, std::int64_t{1} << 20, std::int64_t{1} << 32}) {
    Records records(kMaxManifestEntries);
    std::uniform_int_distribution<std::int64_t> draw(-range / 2, range / 2 - 1);
    for (auto& numbers : records) {
      std::set<std::int32_t> distinct;
      while (distinct.size() < static_cast<std::size_t>(kMaxBlockNumbers))
        distinct.insert(static_cast<std::int32_t>(draw(random)));
      numbers.assign(distinct.begin(), distinct.end());
    }
    EXPECT_EQ(ordered(records), by_definition(records)) << "range " << range;
  }
}

}  // namespace
}  // namespace podwright
