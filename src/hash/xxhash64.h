// XXH64, the 64-bit non-cryptographic hash used to identify content.
//
// A capsule's content hash is xxhash64 of its bytes with seed 0. A directory's
// hash is a chain: each capsule's result is fed back as the seed for hashing
// the next one, so the final value depends on every capsule and on their order.
// Results are the same on any host byte order and for any input alignment.
//
// Xxh64Stream gives the same hash over bytes that arrive in pieces, so a file
// can be hashed piece by piece as it is read, while each piece is still in
// cache, instead of in a second pass over the whole file.
#pragma once

#include <cstdint>
#include <span>

namespace podwright {

// `data` may be null when `length` is 0.
std::uint64_t xxhash64(const void* data, std::uint64_t length, std::uint64_t seed);

std::uint64_t xxhash64(std::span<const unsigned char> bytes, std::uint64_t seed);

// xxhash64 of everything passed to update, in order, however it was split:
//
//   Xxh64Stream stream(0);
//   stream.update(first_piece);
//   stream.update(second_piece);
//   stream.digest();   // == xxhash64(first_piece + second_piece, 0)
class Xxh64Stream {
 public:
  explicit Xxh64Stream(std::uint64_t seed);

  void update(std::span<const unsigned char> piece);

  // first.update(piece) and second.update(piece), in one pass over most of
  // the piece: one stream's rounds wait on its multiplies, and the other's
  // fill those waits, so the two together cost about two thirds of two
  // passes. The streams may be at any place in their stripes.
  static void update_both(Xxh64Stream& first, Xxh64Stream& second,
                          std::span<const unsigned char> piece);

  // The hash of the bytes so far; more may follow.
  std::uint64_t digest() const;

  // How many bytes were passed to update so far.
  std::uint64_t size() const { return total_; }

 private:
  std::uint64_t seed_;
  std::uint64_t total_ = 0;  // bytes passed to update so far
  std::uint64_t lane1_, lane2_, lane3_, lane4_;
  // The start of a stripe that the pieces so far did not complete.
  unsigned char pending_[32];
  std::uint32_t pending_size_ = 0;
};

}  // namespace podwright
