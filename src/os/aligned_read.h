// Where a read of file data may put its bytes.
//
// The kernel copies a read's bytes from the page cache with a string move,
// and on some processors (an AMD EPYC virtual machine among them) that copy
// runs 3–5 times slower when the destination and the file offset disagree
// modulo 64 by 1 to about 31 bytes; elsewhere the difference is small. So
// every read of file data in the tool lands at a destination congruent,
// modulo 64, to the file offset it reads:
//
//   file offset 0      destination 0x7f..000 or 0x7f..040   in place
//   file offset 65536  destination 0x7f..010                through the bounce buffer
//   file offset 100    destination 0x7f..064                in place (both 36 mod 64)
//
// Buffers are laid out so that reads land congruent (aligned_bytes, and
// landing_offset for a window that starts part-way into a file); a read that
// still cannot, such as into a buffer a caller gave, goes through an aligned
// bounce buffer and one copy, which costs about what a badly placed read
// costs on a processor without the penalty and far less on one with it.
// Reads shorter than kBounceFrom go in place: there the system call, not the
// copy, is the cost.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace podwright {

inline constexpr std::size_t kReadAlignment = 64;
inline constexpr std::size_t kBounceFrom = 4096;

// Whether `size` bytes read at `file_offset` may go straight to `destination`.
inline bool lands_in_place(const void* destination, std::uint64_t file_offset, std::size_t size) {
  return size < kBounceFrom ||
         (reinterpret_cast<std::uintptr_t>(destination) - file_offset) % kReadAlignment == 0;
}

// How far into `buffer` (0 to 63) the byte at `file_offset` must sit for
// reads into that place to land in place.
inline std::size_t landing_offset(const void* buffer, std::uint64_t file_offset) {
  return static_cast<std::size_t>((file_offset - reinterpret_cast<std::uintptr_t>(buffer)) %
                                  kReadAlignment);
}

// read() and pread() by the rule above, with the same results, except that
// a read a signal interrupts before it read anything is made again (no
// caller has a use for EINTR); `file_offset` is the descriptor's current
// offset for read_file_data. A read that goes
// through the bounce buffer goes on until `size` bytes, the end of the file
// or an error, so it may return more than one read() would.
ssize_t read_file_data(int fd, void* destination, std::size_t size, std::uint64_t file_offset);
ssize_t pread_file_data(int fd, void* destination, std::size_t size, std::uint64_t file_offset);

// Uninitialised bytes at an address that is a multiple of kReadAlignment.
struct AlignedFree {
  void operator()(unsigned char* bytes) const;
};
using AlignedBytes = std::unique_ptr<unsigned char[], AlignedFree>;

// Null when there is no memory.
AlignedBytes aligned_bytes(std::size_t size);

}  // namespace podwright
