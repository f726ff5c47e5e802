// The block manifest: a Markdown report of which block numbers (LBNs) each
// collected block file claims, so that two files claiming one block are seen
// before they meet in a running system. It reads the table filled by
// manifest collection, sorts it by capsule name, and writes a banner, the
// capsule summary, the block map sorted by LBN (every contested LBN marked
// CONFLICT), the conflict register and a closing count:
//
//   | LBN | Capsule | xxHash64 | Status |
//   |-----|---------|----------|--------|
//   | 2048 | `a.4th` | `0x...` | ok |
//   | 4096 | `a.4th` | `0x...` | CONFLICT |
//   | 4096 | `b.4th` | `0x...` | CONFLICT |
//
// Names are code spans that a renderer shows as the name whatever bytes it
// holds (see name_cell.h); hashes are 0x and 16 lower-case hexadecimal
// digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace podwright {

// How every report begins; a file that does not is no report of ours, so a
// run must not overwrite it.
inline constexpr std::string_view kManifestFirstLine = "# Capsule Block Manifest — Auto-generated\n";

// One block number claimed by one record of manifest_entries.
struct BlockRef {
  std::int32_t lbn;
  std::int32_t entry;  // index into manifest_entries, after the name sort
};

// qsort comparator for ManifestEntry: strcmp on the names.
int cmp_manifest_name(const void* a, const void* b);

// qsort comparator for BlockRef: by lbn over the whole signed range, then by
// the name of the claiming record, then by record index, so that records
// with one name keep the summary's order in the block map.
int cmp_blockref(const void* a, const void* b);

// Sorts manifest_entries by name and writes the whole report to `out`,
// showing `timestamp` in the banner. Neither flushes nor closes `out`.
void generate_manifest(std::FILE* out, std::string_view timestamp);

}  // namespace podwright
