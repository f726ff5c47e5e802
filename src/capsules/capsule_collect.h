// Capsule collection: build mode's walk callback reads every visible regular
// file of the tree into the capsule table, in walk order. Block files must
// pass the block format first; any error stops the walk and so the build,
// while an empty file or an over-long name only skips that file.
//
// Where the bytes then stay is chosen before the walk (hold_payload): in
// memory until the source is written, or nowhere: the walk checks and
// hashes each file piece by piece, and the writer reads it again, piece by
// piece, as it formats it (read_capsule_bytes), so that a build's memory
// does not grow with its tree.
#pragma once

#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <functional>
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
  // when the bytes went to an arena spool instead, or are read again.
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

// Where the bytes of capsules that go to no sink are held for the writer.
enum class PayloadHeld {
  kInMemory,   // read whole into the payload slab, until release_capsules
  kReadAgain,  // nowhere: read_capsule_bytes reads each file again
};

// Chosen before the walk; kInMemory until then.
void hold_payload(PayloadHeld held);

// Thrown by read_capsule_bytes when a capsule's file no longer holds the
// bytes the walk checked and hashed (or cannot be read again), after the
// error has been printed: the output must not be written.
class CapsuleChanged : public std::exception {
 public:
  const char* what() const noexcept override { return "capsule changed during the build"; }
};

using BytePieces = std::function<void(std::span<const unsigned char>)>;

// Hands `take` the bytes of capsules[index], in order, in pieces of any
// size: the held bytes in one piece, or those of its file read again, each
// piece while it is still in cache. A file read again must have the size
// and hash the walk saw; else CapsuleChanged ends the write, possibly after
// `take` saw bytes of the changed file.
void read_capsule_bytes(std::size_t index, const BytePieces& take);

// Frees every collected buffer at once.
void release_capsules();

}  // namespace podwright
