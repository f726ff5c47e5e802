#include "manifest/manifest_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "limits/fixed_limits.h"
#include "manifest/name_cell.h"
#include "text/output_buffer.h"

namespace podwright {
namespace {

// One block number claimed by one record of the report's table.
struct BlockRef {
  std::int32_t lbn;
  const ManifestEntry* entry;  // the claiming record, after the name sort
};

// Every block reference of a table sorted by name, one at a time in the block
// map's order (see manifest_report.h): a merge of the records' own numbers,
// which are sorted already, instead of a sorted array of all references (up
// to 16384, whose memory a run would otherwise touch for this alone). Keys
// are the number, then the record's place in the table: since the table is
// sorted by name, the place orders names as strcmp does, and records with one
// name stay in the summary's order.
class BlockRefMerge {
 public:
  explicit BlockRefMerge(std::span<const ManifestEntry> entries) : entries_(entries) {
    for (std::size_t place = 0; place < entries.size(); ++place) {
      if (entries[place].block_count > 0) {
        heap_[size_++] = {key(entries[place].blocks[0], place), 0};
      }
    }
    for (std::size_t i = size_ / 2; i-- > 0;) sift_down(i);
  }

  // False after the last reference.
  bool next(BlockRef& ref) {
    if (size_ == 0) return false;
    Cursor& top = heap_[0];
    const auto place = static_cast<std::size_t>(top.key & 0xFFFFFFFF);
    const ManifestEntry& entry = entries_[place];
    ref = {static_cast<std::int32_t>(top.key >> 32), &entry};
    if (++top.index < entry.block_count) {
      top.key = key(entry.blocks[top.index], place);
    } else {
      top = heap_[--size_];
    }
    sift_down(0);
    return true;
  }

 private:
  // The next number of one record.
  struct Cursor {
    std::int64_t key;  // the number, then the record's place in the table
    int index;         // the number's place among the record's numbers
  };

  static std::int64_t key(std::int32_t lbn, std::size_t place) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::int64_t{lbn}) << 32 | place);
  }

  // Restores the heap below `i`, the least key at the top.
  void sift_down(std::size_t i) {
    const Cursor moving = heap_[i];
    for (std::size_t child; (child = 2 * i + 1) < size_; i = child) {
      if (child + 1 < size_ && heap_[child + 1].key < heap_[child].key) ++child;
      if (moving.key <= heap_[child].key) break;
      heap_[i] = heap_[child];
    }
    heap_[i] = moving;
  }

  std::span<const ManifestEntry> entries_;
  Cursor heap_[kMaxManifestEntries];
  std::size_t size_ = 0;
};

// Flushed at this size, so that a report of any size writes in large
// pieces while its buffer stays small.
constexpr std::size_t kManifestReportPiece = 64 << 10;

// Every record's pieces of its rows, made once, since a record shows in a
// row for each of its numbers: " | " + name cell + " | " + "`0x" + hash +
// "` | ", of which the block map writes the whole after each number, the
// summary the two ends around the numbers and the register the cell alone.
// Names go through their code span so that no byte of a name can split a
// row, end a table or hide the next name (see name_cell.h).
struct RowPieces {
  std::string_view text;
  std::size_t cell_size;

  std::string_view cell() const { return text.substr(3, cell_size); }
  // "| `name` | "
  std::string_view name_column() const { return text.substr(1, cell_size + 5); }
  // "`0x...` |", without the space the block map's status follows
  std::string_view hash_column() const {
    return text.substr(cell_size + 6, text.size() - cell_size - 7);
  }
};

constexpr std::size_t kHashColumn = sizeof "`0x0123456789abcdef` | " - 1;
// The rows' text of one report, each row's pieces made once for the
// summary, the block map and the conflicts (under a MiB).
struct ReportRows {
  char row_text[kMaxManifestEntries * (name_cell_capacity(kMaxNameLength) + 6 + kHashColumn)];
  RowPieces row_pieces[kMaxManifestEntries];
};

void make_row_pieces(ReportRows& rows, std::span<const ManifestEntry> entries) {
  char* end = rows.row_text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const char* name = entries[i].name;
    char* const start = end;
    std::memcpy(end, " | ", 3);
    char* const cell = end + 3;
    end = write_name_cell({name, strnlen(name, kMaxNameLength)}, cell);
    const auto cell_size = static_cast<std::size_t>(end - cell);
    std::memcpy(end, " | `0x", 6);
    end += 6;
    std::uint64_t hash = entries[i].hash;
    for (int digit = 15; digit >= 0; --digit, hash >>= 4)
      end[digit] = "0123456789abcdef"[hash & 15];
    end += 16;
    std::memcpy(end, "` | ", 4);
    end += 4;
    rows.row_pieces[i] = {{start, static_cast<std::size_t>(end - start)}, cell_size};
  }
}

// The pieces of `entry`, a record of `entries`.
const RowPieces& pieces_of(const ReportRows& rows, std::span<const ManifestEntry> entries,
                           const ManifestEntry* entry) {
  return rows.row_pieces[entry - entries.data()];
}

void write_banner(OutputBuffer& out, std::string_view timestamp) {
  out.appendf(kManifestBanner, static_cast<int>(timestamp.size()), timestamp.data());
}

void write_summary(OutputBuffer& out, const ReportRows& rows,
                   std::span<const ManifestEntry> entries) {
  out.append(
      "## Capsule Summary\n\n"
      "| Capsule | Blocks claimed | xxHash64 |\n"
      "|---------|----------------|----------|\n");
  for (const ManifestEntry& entry : entries) {
    const RowPieces& pieces = pieces_of(rows, entries, &entry);
    out.append(pieces.name_column());
    if (entry.block_count == 0) out.append("*(none — raw code capsule)*");
    for (int k = 0; k < entry.block_count; ++k) {
      if (k > 0) out.append(", ");
      out.append_decimal(entry.blocks[k]);
    }
    out.append(" | ");
    out.append(pieces.hash_column());
    out.append("\n");
  }
  out.append("\n");
}

void write_block_map(OutputBuffer& out, const ReportRows& rows,
                     std::span<const ManifestEntry> entries) {
  out.append(
      "## Block Map (sorted by LBN)\n\n"
      "| LBN | Capsule | xxHash64 | Status |\n"
      "|-----|---------|----------|--------|\n");
  BlockRefMerge refs(entries);
  BlockRef ref;
  BlockRef following;
  bool more = refs.next(ref);
  bool follows_same_lbn = false;  // the reference before `ref` has its number
  while (more) {
    const bool has_following = refs.next(following);
    const bool conflict = follows_same_lbn || (has_following && following.lbn == ref.lbn);
    out.append("| ");
    out.append_decimal(ref.lbn);
    out.append(pieces_of(rows, entries, ref.entry).text);
    out.append(conflict ? "CONFLICT |\n" : "ok |\n");
    follows_same_lbn = has_following && following.lbn == ref.lbn;
    ref = following;
    more = has_following;
  }
  out.append("\n");
}

// One row per run of two or more references to one LBN, naming the run's
// records in their sorted (name) order.
void write_conflicts(OutputBuffer& out, const ReportRows& rows,
                     std::span<const ManifestEntry> entries) {
  out.append("## Conflicts\n\n");
  bool any = false;
  BlockRefMerge refs(entries);
  // One run: a record holds a number at most once, so a run has at most one
  // reference per record.
  const ManifestEntry* run[kMaxManifestEntries];
  std::size_t run_size = 0;
  std::int32_t run_lbn = 0;
  BlockRef ref;
  bool more = refs.next(ref);
  while (run_size > 0 || more) {
    if (more && (run_size == 0 || ref.lbn == run_lbn)) {
      run_lbn = ref.lbn;
      run[run_size++] = ref.entry;
      more = refs.next(ref);
      continue;
    }
    if (run_size > 1) {
      if (!any) out.append("| LBN | Capsules |\n|-----|----------|\n");
      any = true;
      out.append("| ");
      out.append_decimal(run_lbn);
      out.append(" | ");
      for (std::size_t i = 0; i < run_size; ++i) {
        if (i > 0) out.append(", ");
        out.append(pieces_of(rows, entries, run[i]).cell());
      }
      out.append(" |\n");
    }
    run_size = 0;
  }
  out.append(any ? "\n" : "None.\n\n");
}

}  // namespace

int cmp_manifest_name(const void* a, const void* b) {
  return std::strcmp(static_cast<const ManifestEntry*>(a)->name,
                     static_cast<const ManifestEntry*>(b)->name);
}

void write_manifest_report(std::FILE* out, std::span<ManifestEntry> entries,
                           std::string_view timestamp) {
  std::qsort(entries.data(), entries.size(), sizeof entries[0], cmp_manifest_name);
  const std::unique_ptr<ReportRows> rows(new ReportRows);
  make_row_pieces(*rows, entries);
  OutputBuffer text(out, kManifestReportPiece);
  write_banner(text, timestamp);
  write_summary(text, *rows, entries);
  write_block_map(text, *rows, entries);
  write_conflicts(text, *rows, entries);
  text.appendf("---\n*%zu capsule(s) scanned.  Re-run `podwright --manifest <dir>` to refresh.*\n",
               entries.size());
  text.flush();
}

void generate_manifest(std::FILE* out, ManifestTable& table, std::string_view timestamp) {
  write_manifest_report(out, table.entries(), timestamp);
}

}  // namespace podwright
