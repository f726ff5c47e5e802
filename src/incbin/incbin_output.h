// The two outputs of `podwright --incbin-arena <dir> <out.c>`: the arena's
// bytes in a companion file named by their hash (incbin/companion.h)
// and the source that embeds it through the assembler, in that order:
//
//   0. .out.c.arena.XXXXXX  the arena, gathered while the tree is walked
//                           (incbin/arena_spool.h)
//   1. out.c.<hash>.arena   step 0's file renamed, or left as it is when it
//                           holds these bytes
//   2. out.c                the same, naming the file of step 1
//   3. companions of earlier runs of out.c removed
//
// A run stopped anywhere leaves a source whose companion is there: before
// step 2 the previous source names the previous companion, which only step 3
// removes. Runs on the same output may overlap (make -j with two targets, two
// terminals), so an advisory lock on the output's folder is held from step 1
// to the end of step 3, and over the dependency file and the stamp written
// between and after them: one run's clean-up never removes the companion
// that another run's source is about to name (incbin/folder_lock.h).
#pragma once

#include <string>

#include "capsules/capsule_source.h"
#include "incbin/arena_spool.h"
#include "incbin/folder_lock.h"

namespace podwright {

struct SourceTree;

// The refusals of this form, made before the walk and before anything is
// written: an output whose file name cannot go into the companion's name,
// an output that is no regular file (a device, a pipe: the companion would
// land beside it, in /dev), and an output inside the capsule tree, whose
// companion the next run would collect as a capsule (`tree`). Prints the
// refusal and returns false.
bool incbin_output_allowed(const SourceTree& tree, const char* output_path);

// Step 0: opens `spool` beside the output, for the walk's capsules to go
// to. When the hidden file cannot be made, the capsules stay in memory and
// step 1 writes the companion from there, reporting why it cannot be
// written, if so. Capsules after the first start at multiples of
// `alignment`.
void spool_incbin_arena(const char* output_path, std::uint32_t alignment, ArenaSpool& spool);

// Steps 1 to 3, which build mode calls in turn with the dependency file
// before step 2 and the stamp after step 3, as it writes them around the
// other forms' source: all of them under the lock of the output's folder,
// taken when this is made and held for its lifetime. A companion this run
// made that no source of this run names is removed again when it goes, so
// that the previous source and its companion stay as they were.
class IncbinFinish {
 public:
  // `placement` gives the alignment (the spool's) and the section.
  IncbinFinish(const char* output_path, ArenaSpool& spool, const ArenaForm& placement);
  ~IncbinFinish();
  IncbinFinish(const IncbinFinish&) = delete;
  IncbinFinish& operator=(const IncbinFinish&) = delete;

  // Step 1: the companion of the capsules of `table`, from the spool when
  // it is in use (none for an empty arena, which is read from no file).
  // Prints any error and returns false.
  bool write_companion(const CapsuleTable& table);

  // What step 2 writes through the source's OutputFile: the placement's
  // form, naming the companion of step 1.
  ArenaForm source_form() const;

  // Step 2 is done, the source naming the companion; step 3 removes the
  // companions of earlier runs.
  void source_written();

 private:
  const char* output_path_;
  ArenaSpool& spool_;
  ArenaForm placement_;
  FolderLock lock_;
  std::string companion_;       // its file name; empty for an empty arena
  std::string companion_path_;  // beside the output, as messages show it
  bool companion_is_new_ = false;
  bool source_named_it_ = false;
};

// Called at the steps' boundaries with "companion-written" and
// "source-written". Does nothing in the tool; the tests' build of it stops
// the process there (tests/stop_points/), which no signal could time.
void incbin_stop_point(const char* step);

}  // namespace podwright
