#include "capsules/payload_slab.h"

#include <sys/mman.h>

namespace podwright {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Mappings are only address space until touched, so a generous chunk costs
// no memory; what is resident is what the files fill, rounded to huge pages.
// The kernel still accounts for the whole chunk when it is mapped: a file
// larger than memory is refused here, as "out of memory", instead of being
// read until the OOM killer steps in.
constexpr std::size_t kChunkSize = std::size_t{64} << 20;
constexpr std::size_t kAlignment = 64;

std::size_t round_up(std::size_t value, std::size_t step) {
  return (value + step - 1) / step * step;
}

}  // namespace

bool PayloadSlab::add_chunk(std::size_t size) {
  if (chunk_count_ == kMaxCapsules) return false;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  madvise(base, size, MADV_HUGEPAGE);  // a hint: without it we merely run slower
  chunks_[chunk_count_++] = {static_cast<unsigned char*>(base), size};
  used_ = 0;
  return true;
}

unsigned char* PayloadSlab::allocate(std::uint64_t size) {
  if (size > SIZE_MAX - kChunkSize) return nullptr;
  const std::size_t want = round_up(static_cast<std::size_t>(size), kAlignment);
  if (chunk_count_ == 0 || chunks_[chunk_count_ - 1].size - used_ < want) {
    if (!add_chunk(want > kChunkSize ? round_up(want, kHugePage) : kChunkSize)) return nullptr;
  }
  unsigned char* buffer = chunks_[chunk_count_ - 1].base + used_;
  used_ += want;
  return buffer;
}

void PayloadSlab::release() {
  for (int i = 0; i < chunk_count_; ++i) munmap(chunks_[i].base, chunks_[i].size);
  chunk_count_ = 0;
  used_ = 0;
}

}  // namespace podwright
