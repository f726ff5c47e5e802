// The manifest's one pass over a piece of a block file: the bytes go into
// the content hash, and in the same loop each 64-byte block is searched for
// a 'B' that opens a line, the only place a block header can begin. The
// search rides the hash's loop, which waits on its multiplies, instead of
// a pass of its own; only the few blocks with such a 'B' are looked at
// again.
//
//   "Block 7\n: x ;\nBlock 8\n..."   block 0: starts = bits 0 and 15
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "hash/xxhash64.h"

namespace podwright {

// Blocks in a stretch at most: 16 KiB, which stays in cache until the
// blocks with a 'B' opening a line are looked at again.
inline constexpr std::size_t kMarkStretchBlocks = 256;

// Hashes `stretch` (whole 64-byte blocks, at most kMarkStretchBlocks) into
// `hash`, and writes for each block the 'B's that open a line to `starts`
// (bit i: byte i of the block is a 'B' after a line feed); `after_feed`
// tells whether the byte before the stretch ends a line (or there is
// none). Uses the widest compare this processor has.
void hash_and_mark(Xxh64Stream& hash, std::span<const unsigned char> stretch, bool after_feed,
                   std::uint64_t* starts);

// Each way hash_and_mark can work, for the tests to hold them to one
// another: the portable one, then the wider ones this processor has.
struct HashAndMarkWay {
  const char* name;
  void (*run)(Xxh64Stream&, std::span<const unsigned char>, bool, std::uint64_t*);
};
std::span<const HashAndMarkWay> hash_and_mark_ways();

}  // namespace podwright
