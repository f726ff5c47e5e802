// The manifest's one pass over a piece of a block file: the bytes go into
// the content hash, and in the same loop each 64-byte block is searched for
// a 'B' that opens a line, the only place a block header can begin. The
// search rides the hash's loop, which waits on its multiplies, instead of
// a pass of its own; only the few blocks it marks are looked at again.
//
//   "Block 7\n: x ;\nBlock 8\n..."   block 0 marked, starts = bits 0 and 15
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hash/xxhash64.h"

namespace podwright {

// A block of a stretch that holds a 'B' opening a line.
struct MarkedBlock {
  std::uint32_t block;   // its place in the stretch
  std::uint64_t starts;  // bit i: byte i is a 'B' after a line feed
};

// Blocks in a stretch at most: 16 KiB, which stays in cache until the
// marked blocks are looked at again.
inline constexpr std::size_t kMarkStretchBlocks = 256;

// Hashes `stretch` (whole 64-byte blocks, at most kMarkStretchBlocks) into
// `hash` and writes each block that holds a 'B' opening a line to `marked`,
// in order; `after_feed` tells whether the byte before the stretch ends a
// line (or there is none). Returns how many it wrote. Uses the widest
// compare this processor has.
std::size_t hash_and_mark(Xxh64Stream& hash, std::span<const unsigned char> stretch,
                          bool after_feed, MarkedBlock* marked);

// Each way hash_and_mark can work, for the tests to hold them to one
// another: the portable one, then the wider ones this processor has.
struct HashAndMarkWay {
  const char* name;
  std::size_t (*run)(Xxh64Stream&, std::span<const unsigned char>, bool, MarkedBlock*);
};
std::span<const HashAndMarkWay> hash_and_mark_ways();

}  // namespace podwright
