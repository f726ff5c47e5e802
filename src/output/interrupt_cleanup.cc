#include "output/interrupt_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "os/write_all.h"

namespace podwright {
namespace {

// SIGPIPE too: a run whose messages go to a pipe that closed (`2>&1 | head`)
// ends on its next message, possibly with a temporary in place.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

enum Kind : int { kFree, kTaken, kTemporary, kInPlace };

// One watched file, read by the handler. `kind` is set last when a slot is
// filled and first when it is freed, so the handler never reads a slot
// half-filled; the text it points to does not change while it is set.
struct Slot {
  std::atomic<int> kind{kFree};
  std::atomic<const char*> temporary{nullptr};
  std::atomic<int> fd{-1};
  std::atomic<const char*> fallback{nullptr};
  std::atomic<std::size_t> fallback_size{0};
  std::atomic<std::uint64_t> extent{0};
};

// The registry: the state the handler reads, and the handlers it replaced.
Slot slots[InterruptWatch::kSlots];
std::atomic<std::size_t> slots_held{0};
struct sigaction previous_actions[std::size(kInterrupts)];

constexpr std::array<char, 512> line_feeds() {
  std::array<char, 512> feeds{};
  for (char& feed : feeds) feed = '\n';
  return feeds;
}
constexpr std::array<char, 512> kLineFeeds = line_feeds();

extern "C" void undo_and_die(int signal_number) {
  for (Slot& slot : slots) {
    const int kind = slot.kind.load();
    if (kind == kTemporary) unlink(slot.temporary.load());
    if (kind != kInPlace) continue;
    if (const char* fallback = slot.fallback.load()) {
      put_fallback(slot.fd.load(), fallback, slot.fallback_size.load(), slot.extent.load());
    } else {
      empty_and_date_back(slot.fd.load());
    }
  }
  // The handler was installed with SA_RESETHAND, so this ends the process
  // the way the signal would have, once the handler returns.
  raise(signal_number);
}

void install_handlers() {
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    sigaction(kInterrupts[i], nullptr, &previous_actions[i]);
    // A signal the caller chose to ignore (nohup, a background job) must
    // stay ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = undo_and_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(kInterrupts[i], &action, nullptr);
  }
}

void restore_handlers() {
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    sigaction(kInterrupts[i], &previous_actions[i], nullptr);
  }
}

// A free slot, marked taken, or -1 when all are held. The caller holds the
// interrupts.
int take_slot() {
  for (std::size_t i = 0; i < std::size(slots); ++i) {
    int expected = kFree;
    if (!slots[i].kind.compare_exchange_strong(expected, kTaken)) continue;
    if (slots_held.fetch_add(1) == 0) install_handlers();
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

InterruptsHeld::InterruptsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kInterrupts) sigaddset(&set, signal_number);
  // pthread_sigmask: the incbin form hashes in a second thread, and the
  // mask must be this thread's alone.
  pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

InterruptWatch InterruptWatch::temporary(const char* temporary) {
  InterruptsHeld held;
  const int index = take_slot();
  if (index < 0) return InterruptWatch();
  Slot& slot = slots[index];
  slot.temporary.store(temporary);
  slot.kind.store(kTemporary);
  return InterruptWatch(index);
}

InterruptWatch InterruptWatch::in_place(int fd, const char* fallback, std::size_t fallback_size,
                                        std::uint64_t extent) {
  InterruptsHeld held;
  const int index = take_slot();
  if (index < 0) return InterruptWatch();
  Slot& slot = slots[index];
  slot.fd.store(fd);
  slot.fallback.store(fallback);
  slot.fallback_size.store(fallback_size);
  slot.extent.store(extent);
  slot.kind.store(kInPlace);
  return InterruptWatch(index);
}

void InterruptWatch::release() {
  if (slot_ < 0) return;
  InterruptsHeld held;
  Slot& slot = slots[slot_];
  slot_ = -1;
  slot.kind.store(kTaken);
  slot.temporary.store(nullptr);
  slot.fd.store(-1);
  slot.fallback.store(nullptr);
  slot.kind.store(kFree);
  if (slots_held.fetch_sub(1) == 1) restore_handlers();
}

std::size_t watched_files() { return slots_held.load(); }

void empty_and_date_back(int fd) {
  if (ftruncate(fd, 0) != 0) return;
  const struct timespec epoch[2] = {{0, 0}, {0, 0}};
  futimens(fd, epoch);
}

void put_fallback(int fd, const char* fallback, std::size_t size, std::uint64_t extent) {
  // Part of it, or none: the file is left as it is, the best there is.
  if (pwrite_all(fd, fallback, size, 0) != 0) return;
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) return;
  // Left uncut, the rest of a longer text would follow the fallback: part
  // of a line could read as a rule, or as a line make cannot parse.
  for (std::uint64_t at = size; at < extent; at += kLineFeeds.size()) {
    const std::size_t piece =
        static_cast<std::size_t>(extent - at < kLineFeeds.size() ? extent - at : kLineFeeds.size());
    if (pwrite_all(fd, kLineFeeds.data(), piece, at) != 0) return;
  }
}

}  // namespace podwright
