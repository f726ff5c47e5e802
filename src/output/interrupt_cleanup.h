// What SIGINT, SIGTERM, SIGHUP and SIGPIPE must undo before the process ends: a hidden
// temporary that would otherwise be left beside an output, or an output
// being written in place, which would be left holding part of its text.
// One of each is watched at a time; the handlers are installed while
// anything is watched and the previous ones put back after.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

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

// An interrupt removes the file at `temporary`, text that must stay
// unchanged while it is watched.
void watch_temporary(const char* temporary);

// An interrupt empties the file open as `fd` and dates it 1970, or, with a
// `fallback` (text that stays unchanged while it is watched), has it hold
// that text alone (put_fallback).
void watch_in_place(int fd, const char* fallback = nullptr, std::size_t fallback_size = 0,
                    std::uint64_t extent = 0);

// The temporary is no longer removed; the in-place file stays watched.
void stop_watching_temporary();

// Nothing is watched, and the previous handlers are back. Call with the
// interrupts held.
void unwatch_all();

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
