// Capsule collection: build mode's visitor of the walk (CapsuleCollector)
// checks and hashes every visible regular file of the tree into the capsule
// table, in walk order. Block files must pass the block format first; any
// error stops the walk and so the build, while an empty file or an over-long
// name only skips that file.
//
// Where the bytes then stay is chosen before the walk (the table's
// payload_held and arena_sink): in memory until the source is written, in
// the incbin form's spool, or nowhere: the walk checks and hashes each file
// piece by piece, and the writer reads it again, piece by piece, as it
// formats it (read_capsule_bytes), so that a build's memory does not grow
// with its tree.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>

#include "capsules/payload_slab.h"
#include "limits/fixed_limits.h"
#include "text/message.h"
#include "tree/file_contents.h"
#include "tree/tree_walk.h"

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

std::uint32_t flags_from_name(const char* name);

struct SourceTree;
class WalkInputs;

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

// Where the bytes of capsules that go to no sink are held for the writer.
enum class PayloadHeld {
  kInMemory,   // read whole into the table's payload slab
  kReadAgain,  // nowhere: read_capsule_bytes reads each file again
};

// The capsules of one build, in walk order, and what is needed to hand the
// writer their bytes. Some 150 KiB: a run allocates it once.
struct CapsuleTable {
  CapsuleRecord capsules[kMaxCapsules];
  int capsule_count = 0;
  // Chosen before the walk: the sink the bytes go to (the incbin form's
  // spool, which must outlive the walk), else where they are held.
  CapsuleSink* arena_sink = nullptr;
  PayloadHeld payload_held = PayloadHeld::kInMemory;
  PayloadSlab payload_slab;
  // Walk paths of the collected records, to name both files when two would
  // share one capsule name, and to read them again; and whether each was the
  // base argument, whose final link is followed.
  std::string collected_paths[kMaxCapsules];
  FinalLink collected_links[kMaxCapsules];

  std::span<const CapsuleRecord> records() const {
    return {capsules, static_cast<std::size_t>(capsule_count)};
  }
};

// Build mode's visitor of the walk: each handler returns 0 to go on, -1 to
// stop the build. Notes every folder and file it reads in `walked`, and
// prints a progress line per capsule.
class CapsuleCollector final : public WalkVisitor {
 public:
  CapsuleCollector(const SourceTree& tree, CapsuleTable& table, WalkInputs& walked,
                   ProgressLines progress)
      : tree_(tree), table_(table), walked_(walked), progress_(progress) {}

  int on_file(const WalkEntry& entry) override;
  int on_unreadable(const char* walk_path, int error) override;
  int on_out_of_memory(const char* walk_path) override;
  void on_folder(const char* path) override;

 private:
  bool name_is_taken(const char* walk_path, const char* name) const;
  void add_capsule(const WalkEntry& entry, const char* name, const unsigned char* data,
                   std::uint64_t size, std::uint64_t hash);
  int spool_file(const WalkEntry& entry, const char* name);
  int check_file(const WalkEntry& entry, const char* name);
  int hold_file(const WalkEntry& entry, const char* name);

  const SourceTree& tree_;
  CapsuleTable& table_;
  WalkInputs& walked_;
  ProgressLines progress_;
};

// Thrown by read_capsule_bytes when a capsule's file no longer holds the
// bytes the walk checked and hashed (or cannot be read again), after the
// error has been printed: the output must not be written.
class CapsuleChanged : public std::exception {
 public:
  const char* what() const noexcept override { return "capsule changed during the build"; }
};

using BytePieces = std::function<void(std::span<const unsigned char>)>;

// Hands `take` the bytes of table.capsules[index], in order, in pieces of
// any size: the held bytes in one piece, or those of its file read again,
// each piece while it is still in cache. A file read again must have the
// size and hash the walk saw; else CapsuleChanged ends the write, possibly
// after `take` saw bytes of the changed file.
void read_capsule_bytes(const CapsuleTable& table, std::size_t index, const BytePieces& take);

}  // namespace podwright
