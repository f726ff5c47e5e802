// Every block number of a report's table as the block map lists it: by
// number over the whole signed range, then by the claiming record's place
// in the table. The table is sorted by name, so the place orders names as
// strcmp does, and records with one name stay in the summary's order.
//
//   records   0: {7, 4096}   1: {7}   2: {-1, 4096}
//   refs      {-1, 2} {7, 0} {7, 1} {4096, 0} {4096, 2}
//
// The map and the conflict register both read this one list; runs of one
// number are its conflicts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "limits/fixed_limits.h"
#include "manifest/manifest_collect.h"

namespace podwright {

struct BlockRef {
  std::int32_t lbn;
  std::int32_t entry;  // the claiming record's place in the table
};

// Room for every reference a table can hold.
inline constexpr std::size_t kMaxBlockRefs =
    std::size_t{kMaxManifestEntries} * std::size_t{kMaxBlockNumbers};

class BlockRefOrder {
 public:
  // Orders the references of `entries` (at most kMaxManifestEntries, each
  // record's numbers as collection stores them), which must outlive this.
  explicit BlockRefOrder(std::span<const ManifestEntry> entries);

  std::size_t size() const { return count_; }
  BlockRef operator[](std::size_t i) const {
    const unsigned id = order_[i];
    return {entries_[id / kMaxBlockNumbers].blocks[id % kMaxBlockNumbers],
            static_cast<std::int32_t>(id / kMaxBlockNumbers)};
  }

 private:
  // A reference as the record's place and the number's place among its
  // numbers, in two bytes: fresh memory is dear (a page first touched costs
  // as much as hashing 100 KiB on some virtual machines), so the list and
  // its scratch are 64 KiB at most, the number read from the table.
  using RefId = std::uint16_t;
  static_assert(kMaxBlockRefs - 1 <= UINT16_MAX);

  std::span<const ManifestEntry> entries_;
  RefId ids_[kMaxBlockRefs];
  RefId scratch_[kMaxBlockRefs];
  const RefId* order_ = ids_;
  std::size_t count_ = 0;
};

}  // namespace podwright
