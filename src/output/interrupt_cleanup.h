// What SIGINT, SIGTERM, SIGHUP and SIGPIPE must undo before the process ends: a hidden
// temporary that would otherwise be left beside an output, or an output
// being written in place, which would be left holding part of its text.
// One of each is watched at a time; the handlers are installed while
// anything is watched and the previous ones put back after.
#pragma once

#include <signal.h>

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

// An interrupt empties the file open as `fd` and dates it 1970.
void watch_in_place(int fd);

// The temporary is no longer removed; the in-place file stays watched.
void stop_watching_temporary();

// Nothing is watched, and the previous handlers are back. Call with the
// interrupts held.
void unwatch_all();

// An output written in place that holds only part of its text is emptied and
// dated 1970, so that make and Ninja run podwright again rather than take it
// as up to date. Async-signal-safe.
void empty_and_date_back(int fd);

}  // namespace podwright
