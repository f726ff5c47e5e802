#include "manifest/manifest_collect.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "blocks/block_format.h"
#include "blocks/block_lines.h"
#include "depfile/walk_inputs.h"
#include "hash/xxhash64.h"
#include "manifest/header_marks.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/file_contents.h"
#include "tree/source_tree.h"

namespace podwright {

namespace {

// Large enough that the system calls cost little, small enough that a piece
// is still in cache when it is hashed and scanned.
constexpr std::uint64_t kManifestReadPiece = 64 << 10;

}  // namespace

// `error` is the system's reason, when a system call failed. What could not
// be read may hold block files the manifest misses, so the dependency file
// must keep the build tool running the manifest until it can be read.
void ManifestCollector::warn_skipped(const char* path, const char* reason, int error) {
  walked_.note_missed();
  print_warning("skipping '%s' — %s: %s", Shown(path).c_str(), reason, std::strerror(error));
}

// Reports why a file that was read cannot be used; true when it can.
bool ManifestCollector::is_usable(const FileBytes& file, const char* walk_path) {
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

void ManifestCollector::add_entry(const char* walk_path, const char (&name)[kNameFieldSize],
                                  const ManifestScan::Result& scanned,
                                  const std::int32_t (&blocks)[kMaxBlockNumbers]) {
  ManifestEntry& entry = table_.add(name);
  entry.hash = scanned.hash;
  const CollectedNumbers numbers = scanned.numbers;
  std::copy_n(blocks, numbers.count, entry.blocks);
  entry.block_count = numbers.count;
  std::sort(entry.blocks, entry.blocks + entry.block_count);
  if (numbers.capped) {
    print_warning(
        "'%s' claims more than %d block numbers; only the first %d "
        "are listed",
        Shown(walk_path).c_str(), kMaxBlockNumbers, kMaxBlockNumbers);
  }
}

ManifestEntry& ManifestTable::add(std::string_view name) {
  ManifestEntry& entry = manifest_entries[manifest_count++];
  char* const stored = names_ + names_used_;
  std::memcpy(stored, name.data(), name.size());
  stored[name.size()] = '\0';
  names_used_ += name.size() + 1;
  entry.name = stored;
  entry.hash = 0;
  entry.block_count = 0;
  return entry;
}

CollectedNumbers collect_block_numbers(std::span<const unsigned char> contents,
                                       std::span<std::int32_t> out) {
  BlockNumberCollector collector(out);
  collector.add_lines(contents);
  return collector.collected();
}

// The lines as for_each_line cuts them, with the header test first on the
// line's first byte: nearly every line is content, which needs no more than
// finding its end.
void BlockNumberCollector::add_lines(std::span<const unsigned char> lines) {
  const unsigned char* pos = lines.data();
  const unsigned char* const end = pos + lines.size();
  // Once capped, no later header can change what was collected.
  while (pos < end && !result_.capped) {
    auto* feed = static_cast<const unsigned char*>(std::memchr(pos, '\n', end - pos));
    const unsigned char* const stop = feed != nullptr ? feed : end;
    if (*pos == 'B') {
      std::size_t length = stop - pos;  // at least 1: the 'B'
      if (pos[length - 1] == '\r') --length;
      if (std::optional<std::int32_t> number = block_header_number({pos, length})) {
        add_number(*number);
      }
    }
    pos = feed != nullptr ? feed + 1 : end;
  }
}

void BlockNumberCollector::add_line(std::span<const unsigned char> line) {
  if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
  if (std::optional<std::int32_t> number = block_header_number(line)) add_number(*number);
}

// A number whose bit in `seen_` is clear is new without a search of the
// stored ones: a file of 64 distinct numbers would otherwise compare each
// with all before it.
void BlockNumberCollector::add_number(std::int32_t number) {
  const auto bit = static_cast<std::uint32_t>(number) % kSeenBits;
  std::uint64_t& word = seen_[bit / 64];
  const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
  auto stored = out_.first(static_cast<std::size_t>(result_.count));
  if ((word & mask) != 0 && std::find(stored.begin(), stored.end(), number) != stored.end()) {
    return;
  }
  if (static_cast<std::size_t>(result_.count) == out_.size()) {
    result_.capped = true;
    return;
  }
  word |= mask;
  out_[static_cast<std::size_t>(result_.count++)] = number;
}

// A header begins with 'B' at a line's start, so only the 'B's are looked at
// (a few in a line of Forth, and no line feed needs finding for the rest);
// one that follows a line feed opens a line, which is then cut and tested.
std::size_t ManifestScan::take(std::span<const unsigned char> window, std::size_t fresh,
                               bool last) {
  const unsigned char* const base = window.data();
  const unsigned char* const end = base + window.size();
  const std::span<const unsigned char> piece = window.last(fresh);
  // Kept bytes are always one line that may be a header, from its start.
  const bool kept = window.size() > fresh;
  const bool base_starts_line = kept || at_line_start_;
  const unsigned char* waiting = nullptr;  // a line not yet whole
  // The line that begins at `start`; false when it runs on past the window.
  auto line_at = [&](const unsigned char* start) {
    auto* feed = static_cast<const unsigned char*>(std::memchr(start, '\n', end - start));
    if (feed == nullptr && !last) {
      waiting = start;
      return false;
    }
    numbers_.add_line({start, static_cast<std::size_t>((feed != nullptr ? feed : end) - start)});
    return true;
  };
  auto opens_line = [&](const unsigned char* at) {
    return at == base ? base_starts_line : at[-1] == '\n';
  };
  // The lines at the `starts` of the block at `block`; false once no more
  // are taken from this piece.
  auto lines_at = [&](const unsigned char* block, std::uint64_t starts) {
    for (; starts != 0 && waiting == nullptr; starts &= starts - 1) {
      line_at(block + __builtin_ctzll(starts));
    }
    return waiting == nullptr && !numbers_.capped();
  };
  // No line is whole after one that is not, so the scan ends at the first.
  auto scan = [&](const unsigned char* at, const unsigned char* stop) {
    for (; at < stop && waiting == nullptr && !numbers_.capped(); ++at) {
      if (*at == 'B' && opens_line(at)) line_at(at);
    }
  };
  if (kept && !line_at(base)) {
    hash_.update(piece);
    return 0;
  }
  // The bytes that complete the hash's open stripe, then 64-byte blocks,
  // a stretch at a time: the hash's loop notes the blocks that hold a 'B'
  // opening a line (a line feed before it), so that its lanes stay in
  // registers and only those few are looked at again, while the stretch is
  // still in cache. Then the bytes after the blocks.
  const unsigned char* at = piece.data();
  const std::size_t open_stripe = hash_.size() % 32;
  const std::size_t head = open_stripe == 0 ? 0 : std::min<std::size_t>(fresh, 32 - open_stripe);
  hash_.update({at, head});
  scan(at, at + head);
  at += head;
  std::uint64_t starts[kMarkStretchBlocks];
  for (std::size_t blocks = static_cast<std::size_t>(end - at) / 64; blocks > 0;) {
    if (waiting != nullptr || numbers_.capped()) break;  // the rest only hashed
    const std::size_t count = std::min(blocks, kMarkStretchBlocks);
    hash_and_mark(hash_, {at, count * 64}, opens_line(at), starts);
    // Most blocks hold no header: the loop over them stays this short.
    for (std::size_t block = 0; block < count; ++block) {
      if (starts[block] != 0 && !lines_at(at + 64 * block, starts[block])) break;
    }
    at += count * 64;
    blocks -= count;
  }
  hash_.update({at, static_cast<std::size_t>(end - at)});
  scan(at, end);
  at_line_start_ = end[-1] == '\n';
  return waiting != nullptr ? static_cast<std::size_t>(waiting - base) : window.size();
}

int ManifestCollector::on_file(const WalkEntry& entry) {
  const char* const walk_path = entry.path;
  if (!is_block_file(walk_path)) return 0;

  char name[kNameFieldSize];
  if (!name_walked_file(tree_, walk_path, name)) return 0;
  walked_.note(walk_path);
  std::int32_t blocks[kMaxBlockNumbers];
  ManifestScan scan(blocks);
  const FileBytes file = read_file_in_pieces(
      walk_path, reused_file_buffer, kManifestReadPiece,
      [&](std::span<const unsigned char> window, std::size_t fresh, bool last) {
        return scan.take(window, fresh, last);
      },
      final_link_at(entry.level));
  if (!is_usable(file, walk_path)) return 0;
  const ManifestScan::Result scanned = scan.result();
  // Tested only after the read, so a full table still reports unreadable files
  // as such rather than as surplus.
  if (table_.manifest_count >= kMaxManifestEntries) {
    print_warning("skipping '%s' — too many block files (max %d)", Shown(walk_path).c_str(),
                  kMaxManifestEntries);
    return 0;
  }
  add_entry(walk_path, name, scanned, blocks);
  return 0;
}

// A file the manifest cannot describe is left out with a warning; the
// manifest of the rest is still written.
int ManifestCollector::on_unreadable(const char* walk_path, int error) {
  warn_skipped(walk_path, "cannot read", error);
  return 0;
}

int ManifestCollector::on_out_of_memory(const char* walk_path) {
  warn_skipped(walk_path, "read failed", ENOMEM);
  return 0;
}

void ManifestCollector::on_folder(const char* path) { walked_.note(path); }

}  // namespace podwright
