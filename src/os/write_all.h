// Writes that go on until every byte is out: a write may take part of what
// it is given, or be interrupted by a signal before it takes any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace podwright {

// 0, or why not all of the `size` bytes at `data` could be written to `fd`
// from its offset: the write's errno, or EIO for a write that took nothing.
int write_all(int fd, const void* data, std::size_t size);
inline int write_all(int fd, std::string_view bytes) {
  return write_all(fd, bytes.data(), bytes.size());
}

// The same at `offset`, leaving the descriptor's own offset alone.
// Async-signal-safe: the interrupt handler writes with it.
int pwrite_all(int fd, const void* data, std::size_t size, std::uint64_t offset);

}  // namespace podwright
