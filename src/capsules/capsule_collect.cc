#include "capsules/capsule_collect.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "blocks/block_format.h"
#include "capsules/payload_slab.h"
#include "hash/xxhash64.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/file_contents.h"
#include "tree/source_tree.h"
#include "tree/walk_frame.h"
#include "tree/walk_inputs.h"

namespace podwright {

CapsuleRecord capsules[kMaxCapsules];
int capsule_count = 0;

namespace {

PayloadSlab payload_slab;
CapsuleSink* arena_sink = nullptr;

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

// Walk paths of the collected records, to name both files when two would
// share one capsule name.
std::string collected_paths[kMaxCapsules];

// The kernel finds a capsule by its name, so two files of one name would
// leave one of them unreachable: "a:b" and "a/b" both name capsule a:b.
bool name_is_taken(const char* walk_path, const char* name) {
  for (int i = 0; i < capsule_count; ++i) {
    if (std::strcmp(capsules[i].name, name) != 0) continue;
    print_error("'%s' and '%s' would both be capsule '%s'", Shown(collected_paths[i]).c_str(),
                Shown(walk_path).c_str(), Shown(name).c_str());
    return true;
  }
  return false;
}

// `data` is null for a capsule whose bytes went to the arena sink.
void add_capsule(const char* walk_path, const char* name, const unsigned char* data,
                 std::uint64_t size, std::uint64_t hash) {
  collected_paths[capsule_count] = walk_path;
  CapsuleRecord& record = capsules[capsule_count++];
  std::memcpy(record.name, name, std::strlen(name) + 1);
  record.size = size;
  record.hash = hash;
  record.flags = flags_from_name(name);
  record.data = data;
  print_progress("  [%c] %s  (%" PRIu64 " bytes, hash=0x%016" PRIx64 ")\n",
                 record.flags == kFlagsInit ? 'm' : 'p', Shown(record.name).c_str(), record.size,
                 record.hash);
}

// A block file that breaks the format stops the build.
bool passes_block_format(const char* walk_path, std::span<const unsigned char> bytes) {
  const std::int64_t violations = validate_forth_blocks(walk_path, bytes);
  if (violations == 0) return true;
  print_error("%s: %" PRId64 " block format violation(s) — fix before building",
              Shown(walk_path).c_str(), violations);
  return false;
}

// A capsule whose bytes go to the arena spool, never held in the slab: a
// block file through a buffer of its own, to be checked whole first; any
// other file copied straight across.
int spool_file(const WalkEntry& entry, const char* name) {
  const char* const walk_path = entry.path;
  const FinalLink link = final_link_at(entry.level);
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  if (is_block_file(walk_path)) {
    const FileContents file = read_whole_file(walk_path, link);
    if (file.status != ReadStatus::kOk) return read_failure(file.status, file.error, walk_path);
    if (!passes_block_format(walk_path, file.bytes())) return -1;
    if (name_is_taken(walk_path, name)) return -1;
    size = file.size;
    hash = arena_sink->add_bytes(file.bytes());
  } else {
    const OpenedFile opened = open_measured(walk_path, link);
    if (opened.status != ReadStatus::kOk) {
      return read_failure(opened.status, opened.error, walk_path);
    }
    const CapsuleSink::Added added = arena_sink->add_file(opened.fd.get(), opened.size);
    if (added.read_error != 0) {
      return read_failure(ReadStatus::kShortRead, added.read_error, walk_path);
    }
    if (name_is_taken(walk_path, name)) return -1;
    size = opened.size;
    hash = added.hash;
  }
  add_capsule(walk_path, name, nullptr, size, hash);
  return 0;
}

int collect_file(const WalkEntry& entry) {
  const char* const walk_path = entry.path;
  char name[kNameFieldSize];
  if (!name_walked_file(walk_path, name)) return 0;
  // Tested before the open, so a full table stops the build on the next
  // file whatever that file turns out to be.
  if (capsule_count >= kMaxCapsules) {
    print_error("too many capsules (max %d)", kMaxCapsules);
    return -1;
  }
  note_walk_input(walk_path);
  if (arena_sink != nullptr) return spool_file(entry, name);
  const FileBytes file = read_file_into(
      walk_path, [](std::uint64_t size) { return payload_slab.allocate(size); },
      final_link_at(entry.level));
  if (file.status != ReadStatus::kOk) return read_failure(file.status, file.error, walk_path);
  if (is_block_file(walk_path) && !passes_block_format(walk_path, file.bytes())) return -1;
  if (name_is_taken(walk_path, name)) return -1;
  add_capsule(walk_path, name, file.data, file.size, xxhash64(file.bytes(), 0));
  return 0;
}

int cannot_read_capsule(const char* walk_path, int error) {
  print_error("cannot read '%s': %s", Shown(walk_path).c_str(), std::strerror(error));
  return -1;
}

int capsule_out_of_memory(const char* walk_path) {
  print_error("out of memory reading '%s'", Shown(walk_path).c_str());
  return -1;
}

constexpr WalkHandlers kCollectCapsules{collect_file, cannot_read_capsule, capsule_out_of_memory,
                                        true};

}  // namespace

int process_file(const char* walk_path, const struct stat* status, int type_flag,
                 struct FTW* position) {
  return walk_entry(kCollectCapsules, walk_path, status, type_flag, position);
}

std::uint32_t flags_from_name(const char* name) {
  return std::strcmp(name, "init.4th") == 0 ? kFlagsInit : kFlagsPayload;
}

void collect_arena_into(CapsuleSink* sink) { arena_sink = sink; }

void release_capsules() {
  for (int i = 0; i < capsule_count; ++i) capsules[i].data = nullptr;
  payload_slab.release();
}

}  // namespace podwright
