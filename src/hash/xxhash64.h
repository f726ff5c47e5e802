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

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace podwright {

// The stripe loop's steps, shared with update_visiting below, which is a
// template so that its visitor is inlined into the loop.
namespace xxh64_detail {

inline constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
inline constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;

constexpr std::uint64_t rotl(std::uint64_t value, int count) {
  return (value << count) | (value >> (64 - count));
}

// Assembled byte by byte so the result does not depend on host byte order or
// on the alignment of `p`; the compiler folds this into a single load.
inline std::uint64_t read64(const unsigned char* p) {
  return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
         std::uint64_t{p[3]} << 24 | std::uint64_t{p[4]} << 32 | std::uint64_t{p[5]} << 40 |
         std::uint64_t{p[6]} << 48 | std::uint64_t{p[7]} << 56;
}

constexpr std::uint64_t round(std::uint64_t acc, std::uint64_t input) {
  acc += input * kPrime2;
  acc = rotl(acc, 31);
  return acc * kPrime1;
}

}  // namespace xxh64_detail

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

  // Where update_visiting visited: the 64-byte blocks from `begin` to `end`
  // (offsets in the piece); the bytes before and after were not visited.
  struct Visited {
    std::size_t begin;
    std::size_t end;
  };

  // update(piece), calling visit(block) for 64-byte blocks of the piece in
  // order, each in the loop that hashes it: a scan of the same bytes then
  // runs while the hash waits on its multiplies, instead of in a pass of its
  // own. Returns which bytes were visited; the caller sees to the rest.
  template <typename Visit>
  Visited update_visiting(std::span<const unsigned char> piece, Visit&& visit);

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

template <typename Visit>
Xxh64Stream::Visited Xxh64Stream::update_visiting(std::span<const unsigned char> piece,
                                                  Visit&& visit) {
  using xxh64_detail::read64;
  // Named in full: a round() of <cmath> may be in scope where this is used.
  constexpr auto step = xxh64_detail::round;
  // The stripe left open by earlier pieces first, so that blocks start
  // where stripes do.
  const std::size_t lead =
      pending_size_ == 0 ? 0 : std::min<std::size_t>(piece.size(), 32 - pending_size_);
  update(piece.first(lead));
  const std::size_t blocks = (piece.size() - lead) / 64;
  const unsigned char* p = piece.data() + lead;
  if (blocks > 0) {
    std::uint64_t a1 = lane1_, a2 = lane2_, a3 = lane3_, a4 = lane4_;
    for (std::size_t i = 0; i < blocks; ++i, p += 64) {
      a1 = step(a1, read64(p));
      a2 = step(a2, read64(p + 8));
      a3 = step(a3, read64(p + 16));
      a4 = step(a4, read64(p + 24));
      a1 = step(a1, read64(p + 32));
      a2 = step(a2, read64(p + 40));
      a3 = step(a3, read64(p + 48));
      a4 = step(a4, read64(p + 56));
      visit(p);
    }
    lane1_ = a1;
    lane2_ = a2;
    lane3_ = a3;
    lane4_ = a4;
    total_ += blocks * 64;
  }
  const std::size_t visited_end = lead + blocks * 64;
  update(piece.subspan(visited_end));
  return {lead, visited_end};
}

}  // namespace podwright
