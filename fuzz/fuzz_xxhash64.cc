// xxhash64 against the system xxHash library's XXH64, for any data, seed,
// length and alignment.
#include <xxhash.h>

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
  return 0;
}
