// Opening and finishing the output of build and manifest runs. A write that
// fails anywhere (a full disk, /dev/full) is reported and the partial file
// removed, so no later build step picks up a truncated source.
#pragma once

#include <cstdio>

namespace podwright {

// Creates or empties `path`; prints the cannot-create error and returns
// nullptr on failure.
std::FILE* create_output(const char* path);

// Flushes and closes a file from create_output. On any write, flush or close
// error prints "failed to write", removes `path` if it is a regular file and
// returns false.
bool finish_output(std::FILE* file, const char* path);

// Flushes standard output; on any write or flush error prints the error and
// returns false.
bool finish_stdout();

}  // namespace podwright
