// Capsule collection: build mode's walk callback records every visible
// regular file of the tree in the capsule table, in walk order. A file's
// bytes are read whole into the payload slab, or, when an arena sink is set
// (the incbin form), copied into the sink as they are read, with only block
// files read whole, to be checked first. Block files must pass the block
// format; any error stops the walk and so the build, while an empty file or
// an over-long name only skips that file.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <span>

#include "limits/fixed_limits.h"

namespace podwright {

// The bits of a capsule's flag word; the generated source names them only in
// its comments ("MAMA_INIT | ACTIVE").
inline constexpr std::uint32_t kFlagActive = 0x01;
inline constexpr std::uint32_t kFlagMamaInit = 0x40;
// PRODUCTION and EXPERIMENT. Every payload carries both, so which of the two
// bits is which is left to the kernel's header.
inline constexpr std::uint32_t kFlagsProductionExperiment = 0x30;

// The top-level init.4th, 0x41.
inline constexpr std::uint32_t kFlagsInit = kFlagMamaInit | kFlagActive;
// Every other capsule, 0x31.
inline constexpr std::uint32_t kFlagsPayload = kFlagsProductionExperiment | kFlagActive;

struct CapsuleRecord {
  char name[kNameFieldSize];
  // Exactly `size` bytes, no terminator, held by the payload slab; null
  // when the bytes went to an arena spool instead.
  const unsigned char* data;
  std::uint64_t size;  // at least 1
  std::uint64_t hash;  // XXH64 of the contents, seed 0
  std::uint32_t flags;

  std::span<const unsigned char> bytes() const { return {data, size}; }
};

extern CapsuleRecord capsules[kMaxCapsules];
extern int capsule_count;

std::uint32_t flags_from_name(const char* name);

// Walk callback of build mode: 0 to go on, -1 to stop the build.
int process_file(const char* walk_path, const struct stat* status, int type_flag,
                 struct FTW* position);

// Where capsules' bytes go instead of memory: the incbin form gathers them
// in a file beside its output while the tree is walked.
class CapsuleSink {
 public:
  struct Added {
    int read_error = 0;      // why the capsule could not be read (ENODATA: it ended early)
    std::uint64_t hash = 0;  // XXH64 (seed 0) of its bytes, when it was read
  };

  // Appends exactly `size` bytes read from `fd` from offset 0.
  virtual Added add_file(int fd, std::uint64_t size) = 0;

  // Appends bytes already in memory; their hash.
  virtual std::uint64_t add_bytes(std::span<const unsigned char> bytes) = 0;

 protected:
  ~CapsuleSink() = default;
};

// From now on, capsules' bytes go to `sink` (null: back to memory).
void collect_arena_into(CapsuleSink* sink);

// Frees every collected buffer at once.
void release_capsules();

}  // namespace podwright
