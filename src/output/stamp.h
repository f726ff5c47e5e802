// The stamp of --stamp: a file whose date says when the tree was last read
// for an output, for build tools without restat (GNU make, CMake's Makefile
// generators). Such a tool compares dates only, so an output that a run
// leaves unchanged (its date kept, nothing downstream recompiled) stays
// older than a touched capsule, and the tool would run podwright at every
// build after a touch. The dependency file names the stamp as its target
// instead, and every successful run dates the stamp:
//
//   build/caps.stamp: caps caps/core/init.4th ...     (the dependency file)
//   build/caps.c: build/caps.stamp ;                  (the user's Makefile)
//
// The date is the time the run started, before it read the tree, so that a
// capsule edited while the run read it is still newer than the stamp and
// the next build runs podwright again. An output the run writes gets the
// same date, so that a build listing the output beside the stamp's inputs
// does not take it for newer than the stamp.
#pragma once

#include <ctime>

namespace podwright {

// Now, as the file system dates files, less one tick of that clock: a file
// written in this tick may get this very date, and make takes a
// prerequisite as changed only when it is strictly newer.
struct timespec stamp_time_now();

// Dates `stamp` with `time`, creating it (empty) when it is missing. On
// failure prints the error and returns false, the stamp as it was.
bool date_stamp(const char* stamp, const struct timespec& time);

}  // namespace podwright
