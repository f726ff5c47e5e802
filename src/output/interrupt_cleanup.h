// What SIGINT, SIGTERM, SIGHUP and SIGPIPE must undo before the process ends:
// hidden temporaries that would otherwise be left beside their outputs, and
// outputs being written in place, which would be left holding part of their
// text. Each file that needs undoing holds a slot of a small registry for as
// long as its InterruptWatch lives, so that one file's end never stops the
// watch on another's: the incbin form's arena, its companion, the
// dependency file and the source may all be watched at once, in any order.
// The handlers are installed while any slot is held and the previous ones
// put back after the last is freed.
//
// The registry is the process's one mutable state at namespace scope: the
// handler can reach nothing else.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace podwright {

// Blocks the interrupts for its lifetime, so that a step and the setting or
// clearing of what the handler undoes happen together.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

// One file an interrupt undoes, watched from the token's making until it is
// released or dropped; it frees its own slot and no other.
class InterruptWatch {
 public:
  // As many files as a run ever has watched at once (the arena's hidden
  // file, a companion, a dependency file and a source, each a temporary or
  // a file in place), and room to spare. A file beyond them is not watched.
  static constexpr std::size_t kSlots = 8;

  InterruptWatch() = default;
  ~InterruptWatch() { release(); }
  InterruptWatch(InterruptWatch&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}
  InterruptWatch& operator=(InterruptWatch&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
  }
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // An interrupt removes the file at `temporary`, text that must stay
  // unchanged while it is watched.
  static InterruptWatch temporary(const char* temporary);

  // An interrupt empties the file open as `fd` and dates it 1970, or, with
  // a `fallback` (text that stays unchanged while it is watched), has it
  // hold that text alone (put_fallback).
  static InterruptWatch in_place(int fd, const char* fallback = nullptr,
                                 std::size_t fallback_size = 0, std::uint64_t extent = 0);

  // The file is no longer undone on an interrupt.
  void release();

  bool watching() const { return slot_ >= 0; }

 private:
  explicit InterruptWatch(int slot) : slot_(slot) {}

  int slot_ = -1;  // its slot in the registry; -1 for none
};

// How many files are watched now; for the tests.
std::size_t watched_files();

// An output written in place that holds only part of its text is emptied and
// dated 1970, so that make and Ninja run podwright again rather than take it
// as up to date. Async-signal-safe.
void empty_and_date_back(int fd);

// A file whose text is known whole (a dependency file) that holds only part
// of it is given `fallback` instead, from its start and cut after it: a file
// make and Ninja read as out of date. Never emptied: make reads an empty
// dependency file as "no prerequisites", and the output as up to date.
// When it cannot be cut, what follows the fallback, up to `extent` bytes
// from the start (as far as the file may reach), becomes line feeds, which
// make and Ninja pass over. Async-signal-safe.
void put_fallback(int fd, const char* fallback, std::size_t size, std::uint64_t extent);

}  // namespace podwright
