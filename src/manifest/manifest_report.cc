#include "manifest/manifest_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "limits/fixed_limits.h"
#include "manifest/block_ref_order.h"
#include "manifest/name_cell.h"
#include "text/output_buffer.h"

namespace podwright {
namespace {

// Flushed at this size, so that a report of any size writes in large
// pieces while its buffer stays small.
constexpr std::size_t kManifestReportPiece = 64 << 10;

// A row written straight at the buffer's tail: one check for room, then
// plain copies, where each piece through append would check and call
// again (a report has a row for every block a file claims).
class RowText {
 public:
  // `longest`: what the row can take at most, far less than the buffer.
  RowText(OutputBuffer& out, std::size_t longest) : out_(out) {
    if (out.room() < longest) out.flush();
    at_ = out.tail();
  }
  ~RowText() { out_.commit(static_cast<std::size_t>(at_ - out_.tail())); }
  RowText(const RowText&) = delete;
  RowText& operator=(const RowText&) = delete;

  void put(std::string_view piece) {
    std::memcpy(at_, piece.data(), piece.size());
    at_ += piece.size();
  }
  void put_decimal(std::int32_t number) { at_ += OutputBuffer::write_decimal(number, at_); }

 private:
  OutputBuffer& out_;
  char* at_;
};

// The most a block number takes in decimal: "-2147483648".
constexpr std::size_t kLongestLbn = 11;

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
// summary, the block map and the conflicts, and the block references in
// the map's order (about a MiB, of which a run touches what its table
// needs).
struct ReportRows {
  explicit ReportRows(std::span<const ManifestEntry> entries) : refs(entries) {}

  char row_text[kMaxManifestEntries * (name_cell_capacity(kMaxNameLength) + 6 + kHashColumn)];
  RowPieces row_pieces[kMaxManifestEntries];
  BlockRefOrder refs;
};

// The longest row, a summary row of the longest name and every number,
// fits the buffer, as RowText needs.
static_assert(name_cell_capacity(kMaxNameLength) + 6 + kHashColumn + 64 +
                  kMaxBlockNumbers * (kLongestLbn + 2) <
              kManifestReportPiece);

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

void write_banner(OutputBuffer& out, std::string_view timestamp) {
  out.appendf(kManifestBanner, static_cast<int>(timestamp.size()), timestamp.data());
}

void write_summary(OutputBuffer& out, const ReportRows& rows,
                   std::span<const ManifestEntry> entries) {
  out.append(
      "## Capsule Summary\n\n"
      "| Capsule | Blocks claimed | xxHash64 |\n"
      "|---------|----------------|----------|\n");
  constexpr std::string_view kNoBlocks = "*(none — raw code capsule)*";
  for (const ManifestEntry& entry : entries) {
    const RowPieces& pieces = rows.row_pieces[&entry - entries.data()];
    RowText row(out,
                pieces.text.size() + kNoBlocks.size() + kMaxBlockNumbers * (kLongestLbn + 2) + 4);
    row.put(pieces.name_column());
    if (entry.block_count == 0) row.put(kNoBlocks);
    for (int k = 0; k < entry.block_count; ++k) {
      if (k > 0) row.put(", ");
      row.put_decimal(entry.blocks[k]);
    }
    row.put(" | ");
    row.put(pieces.hash_column());
    row.put("\n");
  }
  out.append("\n");
}

void write_block_map(OutputBuffer& out, const ReportRows& rows, const BlockRefOrder& refs) {
  out.append(
      "## Block Map (sorted by LBN)\n\n"
      "| LBN | Capsule | xxHash64 | Status |\n"
      "|-----|---------|----------|--------|\n");
  for (std::size_t i = 0; i < refs.size(); ++i) {
    const std::int32_t lbn = refs[i].lbn;
    const bool conflict =
        (i > 0 && refs[i - 1].lbn == lbn) || (i + 1 < refs.size() && refs[i + 1].lbn == lbn);
    const std::string_view text = rows.row_pieces[refs[i].entry].text;
    RowText row(out, 2 + kLongestLbn + text.size() + sizeof "CONFLICT |\n");
    row.put("| ");
    row.put_decimal(lbn);
    row.put(text);
    row.put(conflict ? "CONFLICT |\n" : "ok |\n");
  }
  out.append("\n");
}

// One row per run of two or more references to one LBN, naming the run's
// records in their sorted (name) order.
void write_conflicts(OutputBuffer& out, const ReportRows& rows, const BlockRefOrder& refs) {
  out.append("## Conflicts\n\n");
  bool any = false;
  for (std::size_t run = 0, run_end; run < refs.size(); run = run_end) {
    const std::int32_t lbn = refs[run].lbn;
    for (run_end = run + 1; run_end < refs.size() && refs[run_end].lbn == lbn;) ++run_end;
    if (run_end - run < 2) continue;
    if (!any) out.append("| LBN | Capsules |\n|-----|----------|\n");
    any = true;
    {
      RowText head(out, 2 + kLongestLbn + 3);
      head.put("| ");
      head.put_decimal(lbn);
      head.put(" | ");
    }
    // A name at a time: a run may name every record.
    for (std::size_t i = run; i < run_end; ++i) {
      const std::string_view cell = rows.row_pieces[refs[i].entry].cell();
      RowText name(out, 2 + cell.size() + 3);
      if (i > run) name.put(", ");
      name.put(cell);
      if (i + 1 == run_end) name.put(" |\n");
    }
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
  const std::unique_ptr<ReportRows> rows(new ReportRows(entries));
  make_row_pieces(*rows, entries);
  OutputBuffer text(out, kManifestReportPiece);
  write_banner(text, timestamp);
  write_summary(text, *rows, entries);
  write_block_map(text, *rows, rows->refs);
  write_conflicts(text, *rows, rows->refs);
  text.appendf("---\n*%zu capsule(s) scanned.  Re-run `podwright --manifest <dir>` to refresh.*\n",
               entries.size());
  text.flush();
}

void generate_manifest(std::FILE* out, ManifestTable& table, std::string_view timestamp) {
  write_manifest_report(out, table.entries(), timestamp);
}

}  // namespace podwright
