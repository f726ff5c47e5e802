// Manifest collection: manifest mode's walk callback records, for every block
// file of the tree, its capsule name, its content hash and the distinct block
// numbers its headers claim, in walk order. The block format is not checked
// here: out-of-range and repeated numbers are taken as they stand.
//
//   core/init.4th  "Block 4096\n...\nBlock 2048\n...\nBlock 4096\n"
//   record         name core:init.4th, blocks {2048, 4096}
//
// A file that cannot be used (over-long name, unreadable, table full) is left
// out with a warning on standard error; an empty file claims nothing and is
// left out in silence. The walk stops only at a file of the tree that the
// report would overwrite.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <span>

#include "tree/limits.h"

namespace podwright {

struct ManifestEntry {
  char name[kNameFieldSize];              // capsule name, zero-terminated
  std::uint64_t hash;                     // XXH64 of the contents, seed 0
  std::int32_t blocks[kMaxBlockNumbers];  // distinct, strictly ascending
  std::int32_t block_count;
};

// Filled from index 0 in walk order; the report later sorts them by name.
extern ManifestEntry manifest_entries[kMaxManifestEntries];
extern int manifest_count;

struct CollectedNumbers {
  int count = 0;        // numbers stored, at most the capacity
  bool capped = false;  // some distinct number found no room
};

// Stores the distinct block numbers of `contents` into `out` in the order each
// is first met, unsorted. Once `out` is full, new numbers are dropped (and
// reported through `capped`), however often they recur.
CollectedNumbers collect_block_numbers(std::span<const unsigned char> contents,
                                       std::span<std::int32_t> out);

// qsort comparator for std::int32_t, three-way over the whole range.
int cmp_int(const void* a, const void* b);

// Walk callback of manifest mode: 0 to go on, -1 at a file of the tree that
// the report would overwrite.
int manifest_file(const char* walk_path, const struct stat* status, int type_flag,
                  struct FTW* position);

}  // namespace podwright
