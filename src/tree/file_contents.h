// Reading one walked file whole into a buffer of exactly its size.
//
// The file is opened without following a final symbolic link and without
// blocking, and must still be a regular file once open: an entry swapped for
// a link or a pipe after the walk saw it counts as one that cannot be opened.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace podwright {

enum class ReadStatus {
  kCannotOpen,   // open failed, or what was opened is not a regular file
  kEmpty,        // opened and measured: no bytes
  kOutOfMemory,  // opened and measured: no buffer of that size
  kShortRead,    // opened and measured: fewer bytes arrived than measured
  kOk,
};

struct FileContents {
  ReadStatus status = ReadStatus::kCannotOpen;
  std::unique_ptr<unsigned char[]> data;
  std::uint64_t size = 0;

  std::span<const unsigned char> bytes() const { return {data.get(), size}; }
};

// Opens, measures, reads exactly the measured size and closes `path`.
// A file that grows meanwhile contributes only the measured bytes.
FileContents read_whole_file(const char* path);

}  // namespace podwright
