#include "manifest/manifest_collect.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

#include "blocks/block_lines.h"
#include "hash/xxhash64.h"
#include "manifest/manifest_report.h"
#include "text/display_form.h"
#include "tree/file_contents.h"
#include "tree/source_tree.h"
#include "tree/walk_inputs.h"

namespace podwright {

ManifestEntry manifest_entries[kMaxManifestEntries];
int manifest_count = 0;

namespace {

// `error` is the system's reason, when a system call failed.
void warn_skipped(const char* path, const char* reason, int error) {
  std::fprintf(stderr, "podwright: WARNING: skipping '%s' — %s: %s\n", Shown(path).c_str(), reason,
               std::strerror(error));
}

// Reports why a file that was read cannot be used; true when it can.
bool is_usable(const FileContents& file, const char* walk_path) {
  switch (file.status) {
    case ReadStatus::kOk:
      return true;
    case ReadStatus::kEmpty:
      return false;  // claims nothing, so leaving it out hides nothing
    case ReadStatus::kCannotOpen:
      warn_skipped(walk_path, "cannot open", file.error);
      return false;
    case ReadStatus::kOutOfMemory:
    case ReadStatus::kShortRead:
      warn_skipped(walk_path, "read failed", file.error);
      return false;
  }
  return false;
}

void add_entry(const char* walk_path, const char (&name)[kNameFieldSize],
               std::span<const unsigned char> contents) {
  ManifestEntry& entry = manifest_entries[manifest_count++];
  std::memcpy(entry.name, name, std::strlen(name) + 1);
  entry.hash = xxhash64(contents, 0);
  CollectedNumbers numbers = collect_block_numbers(contents, entry.blocks);
  entry.block_count = numbers.count;
  std::qsort(entry.blocks, static_cast<std::size_t>(entry.block_count), sizeof entry.blocks[0],
             cmp_int);
  if (numbers.capped) {
    std::fprintf(stderr,
                 "podwright: WARNING: '%s' claims more than %d block numbers; only the first %d "
                 "are listed\n",
                 Shown(walk_path).c_str(), kMaxBlockNumbers, kMaxBlockNumbers);
  }
}

}  // namespace

CollectedNumbers collect_block_numbers(std::span<const unsigned char> contents,
                                       std::span<std::int32_t> out) {
  CollectedNumbers result;
  for_each_line(contents, [&](const BlockLine& line) {
    std::optional<std::int32_t> number = block_header_number(line.text);
    if (!number) return;
    auto stored = out.first(static_cast<std::size_t>(result.count));
    if (std::find(stored.begin(), stored.end(), *number) != stored.end()) return;
    if (static_cast<std::size_t>(result.count) == out.size()) {
      result.capped = true;
      return;
    }
    out[static_cast<std::size_t>(result.count++)] = *number;
  });
  return result;
}

int cmp_int(const void* a, const void* b) {
  std::int32_t x = *static_cast<const std::int32_t*>(a);
  std::int32_t y = *static_cast<const std::int32_t*>(b);
  return (x > y) - (x < y);
}

namespace {

int collect_manifest_entry(const char* walk_path, const struct stat* status, int type_flag,
                           struct FTW* position) {
  const int walk_error = errno;  // why an entry is unreadable; nothing may come before
  switch (classify_entry(walk_path, status, type_flag, position)) {
    case EntryKind::kPassOver:
      return 0;
    case EntryKind::kUnreadable:
      warn_skipped(walk_path, "cannot read", walk_error);
      return 0;
    case EntryKind::kFile:
      break;
  }
  // Any file of the tree counts here, block file or not: the report must
  // not replace one of them.
  if (is_excluded_output(status)) {
    return pass_over_previous_output(walk_path, kManifestFirstLine);
  }
  if (!is_block_file(walk_path)) return 0;

  char name[kNameFieldSize];
  if (!name_walked_file(walk_path, name)) return 0;
  note_walk_input(walk_path);
  FileContents file = read_whole_file(walk_path, final_link_at(position->level));
  if (!is_usable(file, walk_path)) return 0;
  // Tested only after the read, so a full table still reports unreadable files
  // as such rather than as surplus.
  if (manifest_count >= kMaxManifestEntries) {
    std::fprintf(stderr, "podwright: WARNING: skipping '%s' — too many block files (max %d)\n",
                 Shown(walk_path).c_str(), kMaxManifestEntries);
    return 0;
  }
  add_entry(walk_path, name, file.bytes());
  return 0;
}

}  // namespace

int manifest_file(const char* walk_path, const struct stat* status, int type_flag,
                  struct FTW* position) {
  // The walk is the caller: no exception may cross it.
  try {
    return collect_manifest_entry(walk_path, status, type_flag, position);
  } catch (const std::bad_alloc&) {
    warn_skipped(walk_path, "read failed", ENOMEM);
    return 0;
  }
}

}  // namespace podwright
