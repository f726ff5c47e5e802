// Memory for the capsules' contents where they stay in memory until the
// output is written: the incbin form's, when its spool cannot take them
// (the C forms read each capsule again instead). It is carved from large
// mappings advised for huge pages: read into fresh 4 KiB pages, tens of
// megabytes of payload cost a page fault per page, and the hash and the
// arena writer then pay a TLB miss per page again. Buffers are never freed
// one by one; release() drops them all at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "limits/fixed_limits.h"

namespace podwright {

class PayloadSlab {
 public:
  PayloadSlab() = default;
  ~PayloadSlab() { release(); }
  PayloadSlab(const PayloadSlab&) = delete;
  PayloadSlab& operator=(const PayloadSlab&) = delete;

  // `size` bytes that stay valid until release(), or nullptr.
  unsigned char* allocate(std::uint64_t size);
  void release();

 private:
  struct Chunk {
    unsigned char* base;
    std::size_t size;
  };
  bool add_chunk(std::size_t size);

  // Every chunk holds at least one capsule, so there are never more chunks
  // than capsules.
  Chunk chunks_[kMaxCapsules] = {};
  int chunk_count_ = 0;
  std::size_t used_ = 0;  // bytes handed out from the newest chunk
};

}  // namespace podwright
