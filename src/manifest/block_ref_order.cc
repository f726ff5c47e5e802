#include "manifest/block_ref_order.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace podwright {
namespace {

// The number's bits in an order unsigned comparison keeps: the sign bit
// flipped puts the negative numbers first.
inline std::uint32_t order_key(std::int32_t lbn) {
  return static_cast<std::uint32_t>(lbn) ^ 0x80000000U;
}

}  // namespace

// A stable radix sort on the number, a byte at a time from the lowest, of a
// list made in place order: ties keep that order, so the result is by
// number, then place. A byte that every number shares is skipped, which
// leaves two passes for numbers under 65536. A merge of the records' own
// sorted lists needed a comparison heap per reference, twice (for the map
// and for the register), and mispredicted its branches.
BlockRefOrder::BlockRefOrder(std::span<const ManifestEntry> entries) : entries_(entries) {
  std::uint32_t counts[4][256] = {};
  for (std::size_t place = 0; place < entries.size(); ++place) {
    const ManifestEntry& entry = entries[place];
    for (int k = 0; k < entry.block_count; ++k) {
      ids_[count_++] = static_cast<RefId>(place * kMaxBlockNumbers + static_cast<std::size_t>(k));
      const std::uint32_t key = order_key(entry.blocks[k]);
      for (int digit = 0; digit < 4; ++digit) ++counts[digit][(key >> (8 * digit)) & 0xFF];
    }
  }
  if (count_ == 0) return;
  const std::uint32_t first_key = order_key((*this)[0].lbn);
  RefId* from = ids_;
  RefId* to = scratch_;
  for (int digit = 0; digit < 4; ++digit) {
    const int shift = 8 * digit;
    const std::uint32_t* const histogram = counts[digit];
    if (histogram[(first_key >> shift) & 0xFF] == count_) continue;
    std::uint32_t next[256];
    std::uint32_t sum = 0;
    for (int value = 0; value < 256; ++value) {
      next[value] = sum;
      sum += histogram[value];
    }
    for (std::size_t i = 0; i < count_; ++i) {
      const RefId id = from[i];
      const std::int32_t lbn = entries[id / kMaxBlockNumbers].blocks[id % kMaxBlockNumbers];
      to[next[(order_key(lbn) >> shift) & 0xFF]++] = id;
    }
    std::swap(from, to);
  }
  order_ = from;
}

}  // namespace podwright
