// Reading one walked file whole into a buffer of exactly its size.
//
// The file is opened without following a final symbolic link and without
// blocking, and must still be a regular file once open: an entry swapped for
// a link or a pipe after the walk saw it counts as one that cannot be opened.
// Only the base argument itself, which the caller named, may be a link.
// A file that grows meanwhile contributes only the bytes first measured.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "os/aligned_read.h"
#include "os/fd.h"

namespace podwright {

enum class ReadStatus {
  kCannotOpen,   // open failed, or what was opened is not a regular file
  kEmpty,        // opened and measured: no bytes
  kOutOfMemory,  // opened and measured: no buffer of that size
  kShortRead,    // opened and measured: fewer bytes arrived than measured
  kOk,
};

// Whether a symbolic link at the path itself is followed.
enum class FinalLink {
  kRefuse,  // an entry found by the walk
  kFollow,  // the base argument, named by the caller
};

// The policy for a walk entry at `level` (0: the base argument).
constexpr FinalLink final_link_at(int level) {
  return level == 0 ? FinalLink::kFollow : FinalLink::kRefuse;
}

// An open walked file and its measured size: for kOk (not empty), `fd` is
// open at offset 0; kCannotOpen and kEmpty as for FileBytes.
struct OpenedFile {
  ReadStatus status = ReadStatus::kCannotOpen;
  int error = 0;  // errno of the failed step, for kCannotOpen
  Fd fd;
  std::uint64_t size = 0;
};

// The first steps of every read below: opens `path` by `link`'s policy and
// measures it.
OpenedFile open_measured(const char* path, FinalLink link = FinalLink::kRefuse);

// Returns `size` writable bytes, or nullptr when there is no memory.
using BufferSource = std::function<unsigned char*(std::uint64_t size)>;

// A BufferSource of one buffer for every file, kept at the size of the
// largest so far, for modes that are done with each file before the next.
// A file must still fit in memory whole, as before, but a read window only
// touches what it needs, and the pages are touched once for all files, not
// once per file.
unsigned char* reused_file_buffer(std::uint64_t size);

struct FileBytes {
  ReadStatus status = ReadStatus::kCannotOpen;
  int error = 0;                  // errno of the failed step, for every status but kOk and kEmpty
  unsigned char* data = nullptr;  // from the buffer source; set only for kOk
  std::uint64_t size = 0;

  std::span<const unsigned char> bytes() const { return {data, size}; }
};

// Opens, measures, reads exactly the measured size into memory from
// `source`, and closes `path`.
FileBytes read_file_into(const char* path, const BufferSource& source,
                         FinalLink link = FinalLink::kRefuse);

// Told of each piece of a file as it is read. `window` starts within the
// first kReadAlignment bytes of the buffer and holds what was kept of
// earlier pieces, then the new piece (its last `fresh` bytes); `last` is set
// once the file has been read whole. Returns how many bytes from the
// window's start it is done with: they are dropped, the rest is moved back
// to the buffer's start (as far as the next read landing in place allows),
// and the next piece is read after it.
using PieceTaker =
    std::function<std::size_t(std::span<const unsigned char> window, std::size_t fresh, bool last)>;

// read_file_into with a buffer from `source` of the file's measured size
// plus kReadAlignment - 1 bytes, where the window is placed so that reads
// land in place (see os/aligned_read.h), but read at most `piece_size`
// bytes at a time and handed to `take` piece by piece, so that each can be
// worked on while it is still in cache; only as much of the buffer is
// touched as the window ever holds. The result's `data` is null: the buffer
// holds the last window, not the file. What `take` saw is of no use unless
// the result is kOk.
FileBytes read_file_in_pieces(const char* path, const BufferSource& source,
                              std::uint64_t piece_size, const PieceTaker& take,
                              FinalLink link = FinalLink::kRefuse);

// The same with a heap buffer that the result owns.
struct FileContents {
  ReadStatus status = ReadStatus::kCannotOpen;
  int error = 0;  // as in FileBytes
  AlignedBytes data;
  std::uint64_t size = 0;

  std::span<const unsigned char> bytes() const { return {data.get(), size}; }
};

FileContents read_whole_file(const char* path, FinalLink link = FinalLink::kRefuse);

// The first `size` bytes of the file at `path`, or all of it when it is
// shorter; std::nullopt when it cannot be opened or read. For telling what
// a file is without reading a large one whole.
std::optional<std::string> read_file_head(const char* path, std::size_t size);

}  // namespace podwright
