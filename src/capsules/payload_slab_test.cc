#include "capsules/payload_slab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "test_support.h"

namespace podwright {
namespace {

TEST(PayloadSlab, RefusesMoreThanTheMachineCouldEverHold) {
  // The payload of a 40 GiB disk image left in the tree must come back as
  // "no memory", not as a mapping the OOM killer pays for later. Mapping
  // without touching costs nothing, so asking is safe even if it is granted.
  const int policy = testing::overcommit_policy();
  if (policy == 1) {
    GTEST_SKIP() << "vm.overcommit_memory is 1: the kernel grants every mapping, whatever its size";
  }
  if (policy < 0) GTEST_SKIP() << "cannot read /proc/sys/vm/overcommit_memory";
  const std::uint64_t memory =
      testing::meminfo_bytes("MemTotal") + testing::meminfo_bytes("SwapTotal");
  ASSERT_GT(memory, 0u);
  PayloadSlab slab;
  EXPECT_EQ(slab.allocate(4 * memory), nullptr);
  // The refusal spoils nothing for the files that do fit.
  unsigned char* small = slab.allocate(100);
  ASSERT_NE(small, nullptr);
  small[0] = 1;
  small[99] = 2;
}

TEST(PayloadSlab, SizesThatWouldWrapWhenRoundedAreRefused) {
  // Rounded up to the alignment or to huge pages, these would wrap around to
  // a few bytes and hand out a buffer far smaller than the file.
  PayloadSlab slab;
  for (std::uint64_t size : {UINT64_MAX, UINT64_MAX - 62, UINT64_MAX - (std::uint64_t{2} << 20) + 1,
                             std::uint64_t{SIZE_MAX} - (std::uint64_t{64} << 20) + 1}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(slab.allocate(size), nullptr);
  }
}

TEST(PayloadSlab, BuffersAreAlignedSeparateAndKeepTheirBytes) {
  // Small ones share a chunk; one larger than a chunk and one that just
  // fits in a fresh one each start another.
  const std::vector<std::uint64_t> sizes = {
      2, 100, 64, (std::uint64_t{70} << 20), 3, (std::uint64_t{64} << 20) - 10, 65};
  PayloadSlab slab;
  std::vector<std::pair<unsigned char*, std::uint64_t>> buffers;
  for (std::uint64_t size : sizes) {
    unsigned char* buffer = slab.allocate(size);
    ASSERT_NE(buffer, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 64, 0u) << size;
    buffer[0] = static_cast<unsigned char>(buffers.size() + 1);
    buffer[size - 1] = static_cast<unsigned char>(buffers.size() + 101);
    buffers.emplace_back(buffer, size);
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const auto [buffer, size] = buffers[i];
    EXPECT_EQ(buffer[0], i + 1);
    EXPECT_EQ(buffer[size - 1], i + 101);
  }
  std::sort(buffers.begin(), buffers.end());
  for (std::size_t i = 1; i < buffers.size(); ++i) {
    EXPECT_LE(buffers[i - 1].first + buffers[i - 1].second, buffers[i].first);
  }
}

}  // namespace
}  // namespace podwright
