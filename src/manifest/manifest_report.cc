#include "manifest/manifest_report.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "manifest/name_cell.h"
#include "tree/limits.h"

namespace podwright {
namespace {

// Every record can hold every one of its numbers at once, so this cannot
// overflow.
BlockRef refs[kMaxManifestEntries * kMaxBlockNumbers];

std::span<BlockRef> build_refs(std::span<const ManifestEntry> entries) {
  std::size_t filled = 0;
  for (const ManifestEntry& entry : entries) {
    for (int k = 0; k < entry.block_count; ++k) refs[filled++] = BlockRef{entry.blocks[k], &entry};
  }
  std::qsort(refs, filled, sizeof refs[0], cmp_blockref);
  return {refs, filled};
}

// Names go through their code span so that no byte of a name can split a
// row, end a table or hide the next name (see name_cell.h).
void write_name(std::FILE* out, const char* name) {
  char cell[name_cell_capacity(kMaxNameLength)];
  const char* end = write_name_cell({name, strnlen(name, kMaxNameLength)}, cell);
  std::fwrite(cell, 1, static_cast<std::size_t>(end - cell), out);
}

bool in_conflict(std::span<const BlockRef> sorted, std::size_t i) {
  return (i > 0 && sorted[i - 1].lbn == sorted[i].lbn) ||
         (i + 1 < sorted.size() && sorted[i + 1].lbn == sorted[i].lbn);
}

void write_banner(std::FILE* out, std::string_view timestamp) {
  std::fprintf(out, kManifestBanner, static_cast<int>(timestamp.size()), timestamp.data());
}

void write_summary(std::FILE* out, std::span<const ManifestEntry> entries) {
  std::fputs(
      "## Capsule Summary\n\n"
      "| Capsule | Blocks claimed | xxHash64 |\n"
      "|---------|----------------|----------|\n",
      out);
  for (const ManifestEntry& entry : entries) {
    std::fputs("| ", out);
    write_name(out, entry.name);
    std::fputs(" | ", out);
    if (entry.block_count == 0) std::fputs("*(none — raw code capsule)*", out);
    for (int k = 0; k < entry.block_count; ++k) {
      if (k > 0) std::fputs(", ", out);
      std::fprintf(out, "%d", entry.blocks[k]);
    }
    std::fprintf(out, " | `0x%016llx` |\n", static_cast<unsigned long long>(entry.hash));
  }
  std::fputs("\n", out);
}

void write_block_map(std::FILE* out, std::span<const BlockRef> sorted) {
  std::fputs(
      "## Block Map (sorted by LBN)\n\n"
      "| LBN | Capsule | xxHash64 | Status |\n"
      "|-----|---------|----------|--------|\n",
      out);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    std::fprintf(out, "| %d | ", sorted[i].lbn);
    write_name(out, sorted[i].entry->name);
    std::fprintf(out, " | `0x%016llx` | %s |\n",
                 static_cast<unsigned long long>(sorted[i].entry->hash),
                 in_conflict(sorted, i) ? "CONFLICT" : "ok");
  }
  std::fputs("\n", out);
}

// One row per run of two or more references to one LBN, naming the run's
// records in their sorted (name) order.
void write_conflicts(std::FILE* out, std::span<const BlockRef> sorted) {
  std::fputs("## Conflicts\n\n", out);
  bool any = false;
  for (std::size_t start = 0; start < sorted.size();) {
    std::size_t end = start + 1;
    while (end < sorted.size() && sorted[end].lbn == sorted[start].lbn) ++end;
    if (end - start > 1) {
      if (!any) std::fputs("| LBN | Capsules |\n|-----|----------|\n", out);
      any = true;
      std::fprintf(out, "| %d | ", sorted[start].lbn);
      for (std::size_t i = start; i < end; ++i) {
        if (i > start) std::fputs(", ", out);
        write_name(out, sorted[i].entry->name);
      }
      std::fputs(" |\n", out);
    }
    start = end;
  }
  std::fputs(any ? "\n" : "None.\n\n", out);
}

}  // namespace

int cmp_manifest_name(const void* a, const void* b) {
  return std::strcmp(static_cast<const ManifestEntry*>(a)->name,
                     static_cast<const ManifestEntry*>(b)->name);
}

int cmp_blockref(const void* a, const void* b) {
  const BlockRef& x = *static_cast<const BlockRef*>(a);
  const BlockRef& y = *static_cast<const BlockRef*>(b);
  if (x.lbn != y.lbn) return x.lbn < y.lbn ? -1 : 1;
  if (int by_name = std::strcmp(x.entry->name, y.entry->name); by_name != 0) return by_name;
  return (x.entry > y.entry) - (x.entry < y.entry);
}

void write_manifest_report(std::FILE* out, std::span<ManifestEntry> entries,
                           std::string_view timestamp) {
  std::qsort(entries.data(), entries.size(), sizeof entries[0], cmp_manifest_name);
  std::span<const BlockRef> sorted = build_refs(entries);
  write_banner(out, timestamp);
  write_summary(out, entries);
  write_block_map(out, sorted);
  write_conflicts(out, sorted);
  std::fprintf(out,
               "---\n*%zu capsule(s) scanned.  Re-run `podwright --manifest <dir>` to refresh.*\n",
               entries.size());
}

void generate_manifest(std::FILE* out, std::string_view timestamp) {
  write_manifest_report(out, {manifest_entries, static_cast<std::size_t>(manifest_count)},
                        timestamp);
}

}  // namespace podwright
