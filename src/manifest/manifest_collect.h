// Manifest collection: manifest mode's visitor of the walk records, for every block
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
//
// Each file is read in pieces, and each piece is hashed and scanned for
// headers as soon as it arrives, while it is still in cache: one pass over
// the bytes instead of three.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hash/xxhash64.h"
#include "limits/fixed_limits.h"
#include "tree/file_contents.h"
#include "tree/tree_walk.h"

namespace podwright {

struct ManifestEntry {
  const char* name;                       // capsule name, zero-terminated, in the table's store
  std::uint64_t hash;                     // XXH64 of the contents, seed 0
  std::int32_t blocks[kMaxBlockNumbers];  // distinct, strictly ascending
  std::int32_t block_count;
};

// The records of one manifest run, filled from index 0 in walk order; the
// report later sorts them by name. Some 200 KiB, allocated once a run, of
// which it touches what its records take: the names lie end to end in a
// store of their own, since a field of the longest name's size in every
// record would spread a few bytes of name over each page of the table, and
// a page first touched costs as much as hashing 100 KiB on some virtual
// machines.
struct ManifestTable {
  ManifestTable() = default;
  ManifestTable(const ManifestTable&) = delete;
  ManifestTable& operator=(const ManifestTable&) = delete;

  ManifestEntry manifest_entries[kMaxManifestEntries];
  int manifest_count = 0;

  // Appends a record named `name` (at most kMaxNameLength bytes), with no
  // hash and no numbers yet; the table must have room.
  ManifestEntry& add(std::string_view name);

  std::span<ManifestEntry> entries() {
    return {manifest_entries, static_cast<std::size_t>(manifest_count)};
  }

 private:
  char names_[kMaxManifestEntries * kNameFieldSize];
  std::size_t names_used_ = 0;
};

struct CollectedNumbers {
  int count = 0;        // numbers stored, at most the capacity
  bool capped = false;  // some distinct number found no room
};

// Stores the distinct block numbers of `contents` into `out` in the order each
// is first met, unsorted. Once `out` is full, new numbers are dropped (and
// reported through `capped`), however often they recur.
CollectedNumbers collect_block_numbers(std::span<const unsigned char> contents,
                                       std::span<std::int32_t> out);

// collect_block_numbers over contents given as runs of whole lines.
class BlockNumberCollector {
 public:
  explicit BlockNumberCollector(std::span<std::int32_t> out) : out_(out) {}

  // Takes the headers among `lines`, which must end where a line ends: after
  // a line feed, or at the end of the contents.
  void add_lines(std::span<const unsigned char> lines);

  // Takes `line` (without its line feed) if it is a block header.
  void add_line(std::span<const unsigned char> line);

  CollectedNumbers collected() const { return result_; }
  // Once capped, no later header can change what was collected.
  bool capped() const { return result_.capped; }

 private:
  void add_number(std::int32_t number);

  static constexpr std::uint32_t kSeenBits = 1024;

  std::span<std::int32_t> out_;
  CollectedNumbers result_;
  std::uint64_t seen_[kSeenBits / 64] = {};  // the stored numbers, modulo kSeenBits
};

// The hash and the block numbers of one file, worked out piece by piece as
// read_file_in_pieces hands the file over (take is its PieceTaker):
//
//   window "Block 7\nx\nBlo"   hashes it all, scans the two whole lines and
//                              is done with them: returns 10
//   window "Blo" + "ck 9\n"     hashes "ck 9\n", scans "Block 9": returns 8
//   result()                   xxhash64 and the numbers of the whole file
//
// as xxhash64(contents, 0) and collect_block_numbers(contents, out) give them.
class ManifestScan {
 public:
  explicit ManifestScan(std::span<std::int32_t> out) : numbers_(out) {}

  // Hashes the `fresh` bytes at the window's end and scans them for lines
  // that begin with 'B' in the same loop; a line that may be a header and
  // runs on into the next piece waits for it (it is kept: take returns
  // where it begins), and the last piece is scanned to its end.
  std::size_t take(std::span<const unsigned char> window, std::size_t fresh, bool last);

  struct Result {
    std::uint64_t hash;
    CollectedNumbers numbers;
  };
  // After the last piece.
  Result result() const { return {hash_.digest(), numbers_.collected()}; }

 private:
  Xxh64Stream hash_{0};
  BlockNumberCollector numbers_;
  // Whether the next window's first byte begins a line: the window before
  // ended in a line feed (or there was none).
  bool at_line_start_ = true;
};

struct SourceTree;
class WalkInputs;

// Manifest mode's visitor of the walk: a file it cannot describe is left
// out with a warning, so every handler returns 0 (the walk itself stops at
// a file of the tree that the report would overwrite). Notes every folder
// and block file it reads in `walked`, and what it could not read as missed.
class ManifestCollector final : public WalkVisitor {
 public:
  ManifestCollector(const SourceTree& tree, ManifestTable& table, WalkInputs& walked)
      : tree_(tree), table_(table), walked_(walked) {}

  int on_file(const WalkEntry& entry) override;
  int on_unreadable(const char* walk_path, int error) override;
  int on_out_of_memory(const char* walk_path) override;
  void on_folder(const char* path) override;

 private:
  void warn_skipped(const char* path, const char* reason, int error);
  bool is_usable(const FileBytes& file, const char* walk_path);
  void add_entry(const char* walk_path, const char (&name)[kNameFieldSize],
                 const ManifestScan::Result& scanned,
                 const std::int32_t (&blocks)[kMaxBlockNumbers]);

  const SourceTree& tree_;
  ManifestTable& table_;
  WalkInputs& walked_;
};

}  // namespace podwright
