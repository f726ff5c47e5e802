// Reading one walked file whole into a buffer of exactly its size.
//
// The file is opened without following a final symbolic link and without
// blocking, and must still be a regular file once open: an entry swapped for
// a link or a pipe after the walk saw it counts as one that cannot be opened.
// A file that grows meanwhile contributes only the bytes first measured.
#pragma once

#include <cstdint>
#include <functional>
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

// Returns `size` writable bytes, or nullptr when there is no memory.
using BufferSource = std::function<unsigned char*(std::uint64_t size)>;

struct FileBytes {
  ReadStatus status = ReadStatus::kCannotOpen;
  unsigned char* data = nullptr;  // from the buffer source; set only for kOk
  std::uint64_t size = 0;

  std::span<const unsigned char> bytes() const { return {data, size}; }
};

// Opens, measures, reads exactly the measured size into memory from
// `source`, and closes `path`.
FileBytes read_file_into(const char* path, const BufferSource& source);

// The same with a heap buffer that the result owns.
struct FileContents {
  ReadStatus status = ReadStatus::kCannotOpen;
  std::unique_ptr<unsigned char[]> data;
  std::uint64_t size = 0;

  std::span<const unsigned char> bytes() const { return {data.get(), size}; }
};

FileContents read_whole_file(const char* path);

}  // namespace podwright
