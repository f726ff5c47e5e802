#include "hash/xxhash64.h"

#include <algorithm>
#include <cstring>

namespace podwright {
namespace {

using xxh64_detail::kPrime1;
using xxh64_detail::kPrime2;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// One stripe is four 8-byte words, one per lane.
constexpr std::uint64_t kStripeSize = 32;

constexpr std::uint64_t xxh64_rotl(std::uint64_t value, int count) {
  return xxh64_detail::rotl(value, count);
}

inline std::uint64_t xxh64_read64(const unsigned char* p) { return xxh64_detail::read64(p); }

inline std::uint32_t xxh64_read32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

constexpr std::uint64_t xxh64_round(std::uint64_t acc, std::uint64_t input) {
  return xxh64_detail::round(acc, input);
}

constexpr std::uint64_t xxh64_merge_round(std::uint64_t acc, std::uint64_t val) {
  acc ^= xxh64_round(0, val);
  return acc * kPrime1 + kPrime4;
}

// The four lane accumulators that the stripes go through, one word each.
struct Accumulators {
  std::uint64_t lane1;
  std::uint64_t lane2;
  std::uint64_t lane3;
  std::uint64_t lane4;
};

constexpr Accumulators xxh64_start(std::uint64_t seed) {
  return {seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1};
}

// Runs `stripes` whole stripes from `p` through the lanes and returns where
// the tail begins.
inline const unsigned char* xxh64_consume_stripes(Accumulators& acc, const unsigned char* p,
                                                  std::uint64_t stripes) {
  for (; stripes > 0; --stripes) {
    acc.lane1 = xxh64_round(acc.lane1, xxh64_read64(p));
    acc.lane2 = xxh64_round(acc.lane2, xxh64_read64(p + 8));
    acc.lane3 = xxh64_round(acc.lane3, xxh64_read64(p + 16));
    acc.lane4 = xxh64_round(acc.lane4, xxh64_read64(p + 24));
    p += kStripeSize;
  }
  return p;
}

// Folds the four lanes into one word.
constexpr std::uint64_t xxh64_merge(const Accumulators& acc) {
  std::uint64_t h = xxh64_rotl(acc.lane1, 1) + xxh64_rotl(acc.lane2, 7) +
                    xxh64_rotl(acc.lane3, 12) + xxh64_rotl(acc.lane4, 18);
  h = xxh64_merge_round(h, acc.lane1);
  h = xxh64_merge_round(h, acc.lane2);
  h = xxh64_merge_round(h, acc.lane3);
  return xxh64_merge_round(h, acc.lane4);
}

// Mixes in the tail, the `remaining` bytes (fewer than one stripe) from `p`:
// 8-byte words, then at most one 4-byte word, then single bytes. The
// avalanche comes after it, in the callers.
inline std::uint64_t xxh64_consume_tail(std::uint64_t h, const unsigned char* p,
                                        std::uint64_t remaining) {
  for (; remaining >= 8; remaining -= 8, p += 8) {
    h ^= xxh64_round(0, xxh64_read64(p));
    h = xxh64_rotl(h, 27) * kPrime1 + kPrime4;
  }
  if (remaining >= 4) {
    h ^= std::uint64_t{xxh64_read32(p)} * kPrime1;
    h = xxh64_rotl(h, 23) * kPrime2 + kPrime3;
    p += 4;
    remaining -= 4;
  }
  for (; remaining > 0; --remaining, ++p) {
    h ^= std::uint64_t{*p} * kPrime5;
    h = xxh64_rotl(h, 11) * kPrime1;
  }
  return h;
}

constexpr std::uint64_t xxh64_avalanche(std::uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

}  // namespace

std::uint64_t xxhash64(const void* data, std::uint64_t length, std::uint64_t seed) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::uint64_t h;
  if (length >= kStripeSize) {
    Accumulators acc = xxh64_start(seed);
    p = xxh64_consume_stripes(acc, p, length / kStripeSize);
    h = xxh64_merge(acc);
  } else {
    h = seed + kPrime5;  // too short for a stripe: the lanes never start
  }
  // The full input length, not the tail's, so that results agree with any
  // other XXH64 implementation.
  h += length;
  return xxh64_avalanche(xxh64_consume_tail(h, p, length % kStripeSize));
}

std::uint64_t xxhash64(std::span<const unsigned char> bytes, std::uint64_t seed) {
  return xxhash64(bytes.data(), bytes.size(), seed);
}

Xxh64Stream::Xxh64Stream(std::uint64_t seed) : seed_(seed) {
  const Accumulators acc = xxh64_start(seed);
  lane1_ = acc.lane1;
  lane2_ = acc.lane2;
  lane3_ = acc.lane3;
  lane4_ = acc.lane4;
}

void Xxh64Stream::update(std::span<const unsigned char> piece) {
  const unsigned char* p = piece.data();
  std::uint64_t length = piece.size();
  total_ += length;
  if (pending_size_ + length < kStripeSize) {
    if (length > 0) std::memcpy(pending_ + pending_size_, p, length);
    pending_size_ += static_cast<std::uint32_t>(length);
    return;
  }
  // Local lanes, so that the stripe loop keeps them in registers.
  Accumulators acc{lane1_, lane2_, lane3_, lane4_};
  if (pending_size_ > 0) {
    const std::uint64_t fill = kStripeSize - pending_size_;
    std::memcpy(pending_ + pending_size_, p, fill);
    xxh64_consume_stripes(acc, pending_, 1);
    p += fill;
    length -= fill;
    pending_size_ = 0;
  }
  p = xxh64_consume_stripes(acc, p, length / kStripeSize);
  pending_size_ = static_cast<std::uint32_t>(length % kStripeSize);
  if (pending_size_ > 0) std::memcpy(pending_, p, pending_size_);
  lane1_ = acc.lane1;
  lane2_ = acc.lane2;
  lane3_ = acc.lane3;
  lane4_ = acc.lane4;
}

void Xxh64Stream::update_both(Xxh64Stream& first, Xxh64Stream& second,
                              std::span<const unsigned char> piece) {
  // Each stream completes the stripe it has pending on its own; from there
  // each runs whole stripes from its own place in the piece.
  const auto lead = [&](const Xxh64Stream& stream) -> std::size_t {
    if (stream.pending_size_ == 0) return 0;
    return std::min<std::size_t>(piece.size(), kStripeSize - stream.pending_size_);
  };
  const std::size_t first_lead = lead(first);
  const std::size_t second_lead = lead(second);
  first.update(piece.first(first_lead));
  second.update(piece.first(second_lead));
  const std::uint64_t stripes =
      std::min(piece.size() - first_lead, piece.size() - second_lead) / kStripeSize;
  const unsigned char* p = piece.data() + first_lead;
  const unsigned char* q = piece.data() + second_lead;
  if (stripes > 0) {
    Accumulators a{first.lane1_, first.lane2_, first.lane3_, first.lane4_};
    Accumulators b{second.lane1_, second.lane2_, second.lane3_, second.lane4_};
    for (std::uint64_t i = 0; i < stripes; ++i) {
      a.lane1 = xxh64_round(a.lane1, xxh64_read64(p));
      b.lane1 = xxh64_round(b.lane1, xxh64_read64(q));
      a.lane2 = xxh64_round(a.lane2, xxh64_read64(p + 8));
      b.lane2 = xxh64_round(b.lane2, xxh64_read64(q + 8));
      a.lane3 = xxh64_round(a.lane3, xxh64_read64(p + 16));
      b.lane3 = xxh64_round(b.lane3, xxh64_read64(q + 16));
      a.lane4 = xxh64_round(a.lane4, xxh64_read64(p + 24));
      b.lane4 = xxh64_round(b.lane4, xxh64_read64(q + 24));
      p += kStripeSize;
      q += kStripeSize;
    }
    first.lane1_ = a.lane1;
    first.lane2_ = a.lane2;
    first.lane3_ = a.lane3;
    first.lane4_ = a.lane4;
    second.lane1_ = b.lane1;
    second.lane2_ = b.lane2;
    second.lane3_ = b.lane3;
    second.lane4_ = b.lane4;
    first.total_ += stripes * kStripeSize;
    second.total_ += stripes * kStripeSize;
  }
  const unsigned char* const end = piece.data() + piece.size();
  first.update({p, static_cast<std::size_t>(end - p)});
  second.update({q, static_cast<std::size_t>(end - q)});
}

std::uint64_t Xxh64Stream::digest() const {
  std::uint64_t h;
  if (total_ >= kStripeSize) {
    h = xxh64_merge(Accumulators{lane1_, lane2_, lane3_, lane4_});
  } else {
    h = seed_ + kPrime5;  // as in xxhash64: the lanes never started
  }
  h += total_;
  return xxh64_avalanche(xxh64_consume_tail(h, pending_, pending_size_));
}

}  // namespace podwright
