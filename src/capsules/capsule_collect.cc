#include "capsules/capsule_collect.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "blocks/block_format.h"
#include "depfile/walk_inputs.h"
#include "hash/xxhash64.h"
#include "os/aligned_read.h"
#include "text/display_form.h"
#include "text/message.h"
#include "text/output_buffer.h"
#include "tree/file_contents.h"
#include "tree/source_tree.h"

namespace podwright {

namespace {

// Large enough that the system calls cost little, small enough that a piece
// is still in cache when it is hashed, checked or formatted.
constexpr std::uint64_t kCapsuleReadPiece = 128 << 10;

// Reports why a file could not be read: an empty file is only skipped, every
// other case stops the build.
int read_failure(ReadStatus status, int error, const char* walk_path) {
  switch (status) {
    case ReadStatus::kEmpty:
      print_warning("skipping empty file '%s'", Shown(walk_path).c_str());
      return 0;
    case ReadStatus::kCannotOpen:
      print_error("cannot open '%s': %s", Shown(walk_path).c_str(), std::strerror(error));
      return -1;
    case ReadStatus::kOutOfMemory:
      print_error("out of memory reading '%s'", Shown(walk_path).c_str());
      return -1;
    case ReadStatus::kShortRead:
    case ReadStatus::kOk:
      break;
  }
  print_error("failed to read '%s': %s", Shown(walk_path).c_str(), std::strerror(error));
  return -1;
}

// A block file that breaks the format stops the build; its `violations`
// are printed already.
bool passes_block_format(const char* walk_path, std::int64_t violations) {
  if (violations == 0) return true;
  print_error("%s: %" PRId64 " block format violation(s) — fix before building",
              Shown(walk_path).c_str(), violations);
  return false;
}

// The validator's messages of one block file, written when the file is done
// (or in pieces, for a file of very many), as a whole-file check wrote them.
OutputBuffer& check_messages() {
  static OutputBuffer buffer(stderr, kReportPiece);
  return buffer;
}

}  // namespace

// The kernel finds a capsule by its name, so two files of one name would
// leave one of them unreachable: "a:b" and "a/b" both name capsule a:b.
bool CapsuleCollector::name_is_taken(const char* walk_path, const char* name) const {
  for (int i = 0; i < table_.capsule_count; ++i) {
    if (std::strcmp(table_.capsules[i].name, name) != 0) continue;
    print_error("'%s' and '%s' would both be capsule '%s'",
                Shown(table_.collected_paths[i]).c_str(), Shown(walk_path).c_str(),
                Shown(name).c_str());
    return true;
  }
  return false;
}

// `data` is null for a capsule whose bytes went to the arena sink or are
// read again.
void CapsuleCollector::add_capsule(const WalkEntry& entry, const char* name,
                                   const unsigned char* data, std::uint64_t size,
                                   std::uint64_t hash) {
  table_.collected_paths[table_.capsule_count] = entry.path;
  table_.collected_links[table_.capsule_count] = final_link_at(entry.level);
  CapsuleRecord& record = table_.capsules[table_.capsule_count++];
  std::memcpy(record.name, name, std::strlen(name) + 1);
  record.size = size;
  record.hash = hash;
  record.flags = flags_from_name(name);
  record.data = data;
  progress_.print_progress("  [%c] %s  (%" PRIu64 " bytes, hash=0x%016" PRIx64 ")\n",
                           record.flags == kFlagsInit ? 'm' : 'p', Shown(record.name).c_str(),
                           record.size, record.hash);
}

// A capsule whose bytes go to the arena spool, never held in the slab: a
// block file through a buffer of its own, to be checked whole first; any
// other file copied straight across.
int CapsuleCollector::spool_file(const WalkEntry& entry, const char* name) {
  const char* const walk_path = entry.path;
  const FinalLink link = final_link_at(entry.level);
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  if (is_block_file(walk_path)) {
    const FileContents file = read_whole_file(walk_path, link);
    if (file.status != ReadStatus::kOk) return read_failure(file.status, file.error, walk_path);
    if (!passes_block_format(walk_path, validate_forth_blocks(walk_path, file.bytes()))) return -1;
    if (name_is_taken(walk_path, name)) return -1;
    size = file.size;
    hash = table_.arena_sink->add_bytes(file.bytes());
  } else {
    const OpenedFile opened = open_measured(walk_path, link);
    if (opened.status != ReadStatus::kOk) {
      return read_failure(opened.status, opened.error, walk_path);
    }
    const CapsuleSink::Added added = table_.arena_sink->add_file(opened.fd.get(), opened.size);
    if (added.read_error != 0) {
      return read_failure(ReadStatus::kShortRead, added.read_error, walk_path);
    }
    if (name_is_taken(walk_path, name)) return -1;
    size = opened.size;
    hash = added.hash;
  }
  add_capsule(entry, name, nullptr, size, hash);
  return 0;
}

// A capsule whose bytes are read again when the source is written: checked
// and hashed here piece by piece, held nowhere. The buffer is still the
// file's size, so a file that could not be held is refused as before, but
// only a piece of it is ever touched.
int CapsuleCollector::check_file(const WalkEntry& entry, const char* name) {
  const char* const walk_path = entry.path;
  OutputBuffer& messages = check_messages();
  std::optional<BlockValidation> validation;
  if (is_block_file(walk_path)) validation.emplace(walk_path, messages, LintWarnings::kOff);
  Xxh64Stream hash(0);
  const std::uint64_t written_before = messages.written();
  const FileBytes file = read_file_in_pieces(
      walk_path, reused_file_buffer, kCapsuleReadPiece,
      [&](std::span<const unsigned char> window, std::size_t fresh, bool last) {
        hash.update(window.last(fresh));
        return validation ? validation->take(window, fresh, last) : window.size();
      },
      final_link_at(entry.level));
  if (file.status != ReadStatus::kOk) {
    // A file that could not be read gets only its error, as when it was
    // read whole before it was checked.
    if (messages.written() == written_before) messages.discard();
    messages.flush();
    return read_failure(file.status, file.error, walk_path);
  }
  messages.flush();
  if (validation && !passes_block_format(walk_path, validation->violations())) return -1;
  if (name_is_taken(walk_path, name)) return -1;
  add_capsule(entry, name, nullptr, file.size, hash.digest());
  return 0;
}

int CapsuleCollector::on_file(const WalkEntry& entry) {
  const char* const walk_path = entry.path;
  char name[kNameFieldSize];
  if (!name_walked_file(tree_, walk_path, name)) return 0;
  // Tested before the open, so a full table stops the build on the next
  // file whatever that file turns out to be.
  if (table_.capsule_count >= kMaxCapsules) {
    print_error("too many capsules (max %d)", kMaxCapsules);
    return -1;
  }
  walked_.note(walk_path);
  if (table_.arena_sink != nullptr) return spool_file(entry, name);
  if (table_.payload_held == PayloadHeld::kReadAgain) return check_file(entry, name);
  return hold_file(entry, name);
}

// A capsule whose bytes are held in the payload slab until the source is
// written.
int CapsuleCollector::hold_file(const WalkEntry& entry, const char* name) {
  const char* const walk_path = entry.path;
  const FileBytes file = read_file_into(
      walk_path, [&](std::uint64_t size) { return table_.payload_slab.allocate(size); },
      final_link_at(entry.level));
  if (file.status != ReadStatus::kOk) return read_failure(file.status, file.error, walk_path);
  if (is_block_file(walk_path) &&
      !passes_block_format(walk_path, validate_forth_blocks(walk_path, file.bytes()))) {
    return -1;
  }
  if (name_is_taken(walk_path, name)) return -1;
  add_capsule(entry, name, file.data, file.size, xxhash64(file.bytes(), 0));
  return 0;
}

int CapsuleCollector::on_unreadable(const char* walk_path, int error) {
  print_error("cannot read '%s': %s", Shown(walk_path).c_str(), std::strerror(error));
  return -1;
}

int CapsuleCollector::on_out_of_memory(const char* walk_path) {
  print_error("out of memory reading '%s'", Shown(walk_path).c_str());
  return -1;
}

void CapsuleCollector::on_folder(const char* path) { walked_.note(path); }

std::uint32_t flags_from_name(const char* name) {
  return std::strcmp(name, "init.4th") == 0 ? kFlagsInit : kFlagsPayload;
}

void read_capsule_bytes(const CapsuleTable& table, std::size_t index, const BytePieces& take) {
  const CapsuleRecord& record = table.capsules[index];
  if (record.data != nullptr) {
    take(record.bytes());
    return;
  }
  const char* const path = table.collected_paths[index].c_str();
  // The buffer asked for tells the file's size before a byte is read: the
  // file's own and the slack of read_file_in_pieces.
  bool other_size = false;
  Xxh64Stream hash(0);
  const FileBytes file = read_file_in_pieces(
      path,
      [&](std::uint64_t size) -> unsigned char* {
        other_size = size != record.size + (kReadAlignment - 1);
        return other_size ? nullptr : reused_file_buffer(size);
      },
      kCapsuleReadPiece,
      [&](std::span<const unsigned char> window, std::size_t, bool) {
        hash.update(window);
        take(window);
        return window.size();
      },
      table.collected_links[index]);
  const bool changed = (file.status == ReadStatus::kOk && hash.digest() != record.hash) ||
                       file.status == ReadStatus::kEmpty || other_size ||
                       (file.status == ReadStatus::kShortRead && file.error == ENODATA);
  if (changed) {
    print_error("'%s' changed during the build", Shown(path).c_str());
    throw CapsuleChanged();
  }
  if (file.status != ReadStatus::kOk) {
    read_failure(file.status, file.error, path);
    throw CapsuleChanged();
  }
}

}  // namespace podwright
