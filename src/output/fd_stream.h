// A stdio stream over a file descriptor that remembers why a write or the
// close failed. stdio keeps only an error flag, and by the time a run checks
// it, errno tells of some later call; the reason ("No space left on device",
// "File too large") is what the user needs to see.
#pragma once

#include <cstdio>

namespace podwright {

class DeferredStart;
class TextComparison;

enum class Descriptor {
  kOwned,     // closed with the stream
  kBorrowed,  // left open (standard output)
  kNone,      // no descriptor: the bytes only go to the comparison
};

// A writable stream over `fd`, or nullptr (with errno set). The first
// errno of a failed write or close is stored in `*error`, which must
// outlive the stream; it is left alone while all goes well. Every byte
// written is also fed to `comparison`, when given, which must outlive the
// stream too.
std::FILE* open_fd_stream(int fd, Descriptor ownership, int* error,
                          TextComparison* comparison = nullptr);

// A writable stream whose bytes `deferred` compares, until they differ: from
// then on they go to the descriptor it hands over, which the stream owns,
// and to `comparison`. Both must outlive the stream.
std::FILE* open_deferred_stream(DeferredStart& deferred, int* error, TextComparison* comparison);

}  // namespace podwright
