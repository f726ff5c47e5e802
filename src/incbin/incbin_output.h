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
// to the end of step 3: one run's clean-up never removes the companion that
// another run's source is about to name (incbin/folder_lock.h).
#pragma once

#include <functional>
#include <string_view>

#include "capsules/capsule_source.h"
#include "incbin/arena_spool.h"
#include "output/output_file.h"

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

// Writes the companion for the collected capsules of `table` (from `spool` when it is
// in use), then has `before_source` write what must precede the source (the
// dependency file), then the source through `source`, then removes stale
// companions and has `after_source` finish what must follow (the stamp),
// all while the folder's lock is held. `placement` gives the alignment (the spool's) and the
// section. Prints any error and returns false; the previous source and its
// companion are then as they were.
bool write_incbin_outputs(const char* output_path, OutputFile& source, std::string_view timestamp,
                          const CapsuleTable& table, ArenaSpool& spool, ArenaForm placement,
                          const std::function<bool()>& before_source,
                          const std::function<bool()>& after_source);

// Called at the steps' boundaries with "companion-written" and
// "source-written". Does nothing in the tool; the tests' build of it stops
// the process there (tests/stop_points/), which no signal could time.
void incbin_stop_point(const char* step);

}  // namespace podwright
