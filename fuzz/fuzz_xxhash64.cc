// xxhash64 and Xxh64Stream against the system xxHash library's XXH64, for any
// data, seed, length, alignment and split into pieces.
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "block_reference.h"
#include "hash/xxhash64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using podwright::fuzz::check;

  // The first eight bytes, little-endian, are the seed; the rest is the data.
  std::uint64_t seed = 0;
  std::size_t seed_bytes = size < 8 ? size : 8;
  for (std::size_t i = 0; i < seed_bytes; ++i) seed |= std::uint64_t{data[i]} << (8 * i);
  const std::uint8_t* input = data + seed_bytes;
  std::size_t length = size - seed_bytes;

  // Placed at an offset chosen by the seed and flush with the end of an
  // exact-size allocation: any alignment is tried and any over-read reported.
  std::size_t offset = seed & 7;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[offset + length]);
  unsigned char* copy = buffer.get() + offset;
  if (length > 0) std::memcpy(copy, input, length);

  std::uint64_t want = XXH64(input, length, seed);
  check(podwright::xxhash64(copy, length, seed) == want, "xxhash64 equals XXH64");
  check(podwright::xxhash64(std::span<const unsigned char>(copy, length), seed) == want,
        "span overload equals XXH64");
  if (length == 0) check(podwright::xxhash64(nullptr, 0, seed) == want, "null empty input");
  check(podwright::xxhash64(data, size, 0) == XXH64(data, size, 0), "whole input with seed 0");

  // Pieces whose lengths come from the seed's bytes, so the fuzzer steers
  // where the cuts fall against the stripes; the last piece takes the rest.
  podwright::Xxh64Stream stream(seed);
  std::size_t from = 0;
  for (int i = 0; i < 8 && from < length; ++i) {
    std::size_t piece = std::min<std::size_t>((seed >> (8 * i)) & 0xFF, length - from);
    stream.update({copy + from, piece});
    from += piece;
  }
  stream.update({copy + from, length - from});
  check(stream.digest() == want, "Xxh64Stream over pieces equals XXH64");
  return 0;
}
