#include "output/interrupt_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace podwright {
namespace {

// SIGPIPE too: a run whose messages go to a pipe that closed (`2>&1 | head`)
// ends on its next message, possibly with a temporary in place.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Read by the handler: the temporary to remove (a lock-free pointer to text
// that does not change while it is set), and an output being written in
// place, to empty.
std::atomic<const char*> pending_temporary{nullptr};
std::atomic<int> pending_in_place{-1};
std::atomic<const char*> pending_fallback{nullptr};  // set before pending_in_place
std::atomic<std::size_t> pending_fallback_size{0};
std::atomic<std::uint64_t> pending_fallback_extent{0};
struct sigaction previous_actions[std::size(kInterrupts)];
bool handlers_installed = false;

constexpr std::array<char, 512> line_feeds() {
  std::array<char, 512> feeds{};
  for (char& feed : feeds) feed = '\n';
  return feeds;
}
constexpr std::array<char, 512> kLineFeeds = line_feeds();

extern "C" void undo_and_die(int signal_number) {
  if (const char* path = pending_temporary.load()) unlink(path);
  if (const int fd = pending_in_place.load(); fd >= 0) {
    if (const char* fallback = pending_fallback.load()) {
      put_fallback(fd, fallback, pending_fallback_size.load(), pending_fallback_extent.load());
    } else {
      empty_and_date_back(fd);
    }
  }
  // The handler was installed with SA_RESETHAND, so this ends the process
  // the way the signal would have, once the handler returns.
  raise(signal_number);
}

void install_handlers() {
  if (handlers_installed) return;
  handlers_installed = true;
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

void empty_and_date_back(int fd) {
  if (ftruncate(fd, 0) != 0) return;
  const struct timespec epoch[2] = {{0, 0}, {0, 0}};
  futimens(fd, epoch);
}

void put_fallback(int fd, const char* fallback, std::size_t size, std::uint64_t extent) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = pwrite(fd, fallback + done, size - done, static_cast<off_t>(done));
    if (wrote < 0 && errno == EINTR) continue;
    // Part of it, or none: the file is left as it is, the best there is.
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
  if (ftruncate(fd, static_cast<off_t>(size)) == 0) return;
  // Left uncut, the rest of a longer text would follow the fallback: part
  // of a line could read as a rule, or as a line make cannot parse.
  for (std::uint64_t at = size; at < extent;) {
    const std::size_t piece =
        static_cast<std::size_t>(extent - at < kLineFeeds.size() ? extent - at : kLineFeeds.size());
    const ssize_t wrote = pwrite(fd, kLineFeeds.data(), piece, static_cast<off_t>(at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    at += static_cast<std::uint64_t>(wrote);
  }
}

void watch_temporary(const char* temporary) {
  pending_temporary.store(temporary);
  install_handlers();
}

void watch_in_place(int fd, const char* fallback, std::size_t fallback_size, std::uint64_t extent) {
  pending_fallback_size.store(fallback_size);
  pending_fallback_extent.store(extent);
  pending_fallback.store(fallback);
  pending_in_place.store(fd);
  install_handlers();
}

void stop_watching_temporary() { pending_temporary.store(nullptr); }

void unwatch_all() {
  pending_temporary.store(nullptr);
  pending_in_place.store(-1);
  pending_fallback.store(nullptr);
  if (!handlers_installed) return;
  handlers_installed = false;
  for (std::size_t i = 0; i < std::size(kInterrupts); ++i) {
    sigaction(kInterrupts[i], &previous_actions[i], nullptr);
  }
}

}  // namespace podwright
