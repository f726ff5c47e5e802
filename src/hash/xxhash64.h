// XXH64, the 64-bit non-cryptographic hash used to identify content.
//
// A capsule's content hash is xxhash64 of its bytes with seed 0. A directory's
// hash is a chain: each capsule's result is fed back as the seed for hashing
// the next one, so the final value depends on every capsule and on their order.
// Results are the same on any host byte order and for any input alignment.
#pragma once

#include <cstdint>
#include <span>

namespace podwright {

// `data` may be null when `length` is 0.
std::uint64_t xxhash64(const void* data, std::uint64_t length, std::uint64_t seed);

std::uint64_t xxhash64(std::span<const unsigned char> bytes, std::uint64_t seed);

// The same hash over bytes handed in pieces, for input that is not in one
// place: xxhash64 of the pieces one after another.
class Xxhash64Stream {
 public:
  explicit Xxhash64Stream(std::uint64_t seed = 0);
  void update(std::span<const unsigned char> bytes);
  std::uint64_t digest() const;

 private:
  std::uint64_t seed_;
  std::uint64_t lanes_[4];
  std::uint64_t length_ = 0;
  unsigned char pending_[32];  // the start of a stripe not yet complete
  std::size_t pending_size_ = 0;
};

}  // namespace podwright
