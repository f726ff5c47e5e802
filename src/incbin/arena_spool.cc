#include "incbin/arena_spool.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "capsules/arena_placement.h"
#include "incbin/companion.h"
#include "os/aligned_read.h"
#include "os/write_all.h"
#include "output/interrupt_cleanup.h"
#include "output/replaced_file.h"
#include "output/text_comparison.h"

namespace podwright {
namespace {

// Large enough that a system call is cheap beside its copy, small enough
// that a piece read back is still in the cache it was written through.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// How long a thread spins for the other before it sleeps: some
// milliseconds, far longer than a piece takes to copy or to hash.
constexpr int kSpins = 1 << 16;

// Tells the hashing thread to stop.
constexpr std::uint64_t kStop = UINT64_MAX;

std::size_t piece_of(std::uint64_t left) {
  return left < kPiece ? static_cast<std::size_t>(left) : kPiece;
}

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits until `value` is no longer `old`; its new value. A thread put to
// sleep waits for a wake-up (an interrupt to an idle CPU, slow in a virtual
// machine) each time, so each side spins first.
std::uint64_t wait_for_change(const std::atomic<std::uint64_t>& value, std::uint64_t old) {
  for (int spins = 0; spins < kSpins; ++spins) {
    const std::uint64_t now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    pause_briefly();
  }
  value.wait(old, std::memory_order_acquire);
  return value.load(std::memory_order_acquire);
}

}  // namespace

bool ArenaSpool::open(const std::string& folder, std::string_view output_name,
                      std::uint32_t alignment) {
  layout_ = ArenaLayout(alignment);
  piece_ = aligned_bytes(kPiece);
  // Room to place each read back where it lands in place: capsules start
  // anywhere in the hidden file.
  reread_ = aligned_bytes(kPiece + kReadAlignment);
  if (!piece_ || !reread_) return false;
  // Hidden, and never of a companion's shape, so that neither a walk nor
  // another run's clean-up takes it for anything.
  hidden_name_ = temporary_in(folder, std::string(output_name) + ".arena");
  find_earlier_companion(folder, output_name);
  // Made now when there is nothing to compare with, so that a folder where
  // it cannot be made keeps the arena in memory from the start.
  if (!earlier_ && !create_hidden_file()) return false;
  in_use_ = true;
  return true;
}

bool ArenaSpool::create_hidden_file() {
  fd_ = hidden_.create_as(hidden_name_);
  return static_cast<bool>(fd_);
}

// Only when it is the one companion there: with several (a run stopped
// before its clean-up), which the source names is not known here.
void ArenaSpool::find_earlier_companion(const std::string& folder, std::string_view output_name) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  std::string found;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    if (is_companion_of(entry->d_name, output_name) && ++count == 1) found = entry->d_name;
  }
  if (count == 1) {
    earlier_ =
        Fd(openat(dirfd(listing), found.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (earlier_ && (fstat(earlier_.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
      earlier_.reset();
    }
  }
  closedir(listing);
}

// Whether the earlier companion holds `piece` where the arena has it now,
// read back a buffer's worth at a time: bytes from memory (a block file)
// may be larger than one piece.
bool ArenaSpool::matches_earlier(std::span<const unsigned char> piece) {
  for (std::size_t done = 0; done < piece.size();) {
    const std::uint64_t offset = size_ + done;
    const std::size_t want = piece_of(piece.size() - done);
    unsigned char* const landing = reread_.get() + landing_offset(reread_.get(), offset);
    const ssize_t got = pread_file_data(earlier_.get(), landing, want, offset);
    if (got <= 0 || std::memcmp(landing, piece.data() + done, static_cast<std::size_t>(got)) != 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The first difference: the hidden file, holding what agreed so far.
bool ArenaSpool::start_writing() {
  Fd earlier = std::move(earlier_);
  if (!create_hidden_file()) {
    write_error_ = errno;
    return false;
  }
  auto offset = loff_t{0};
  while (static_cast<std::uint64_t>(offset) < size_) {
    const std::size_t want = piece_of(size_ - static_cast<std::uint64_t>(offset));
    ssize_t copied = copy_file_range(earlier.get(), &offset, fd_.get(), nullptr, want, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) {
      // Another file system, or one that does not copy: by hand, through
      // the buffer of reads back, which is idle while the arena is compared
      // (the piece being added is in the other).
      const ssize_t got =
          pread_file_data(earlier.get(), reread_.get(), want, static_cast<std::uint64_t>(offset));
      if (got <= 0) {
        write_error_ = got < 0 ? errno : EIO;
        return false;
      }
      write_error_ = write_all(fd_.get(), reread_.get(), static_cast<std::size_t>(got));
      if (write_error_ != 0) return false;
      offset += got;
    }
  }
  return true;
}

bool ArenaSpool::compare_or_append(std::span<const unsigned char> piece) {
  if (earlier_) {
    if (matches_earlier(piece)) {
      size_ += piece.size();
      return true;
    }
    if (!start_writing()) return false;
  }
  return append(piece);
}

bool ArenaSpool::earlier_is_whole_at(const std::string& path) const {
  struct stat theirs;
  struct stat at_path;
  return fstat(earlier_.get(), &theirs) == 0 && stat(path.c_str(), &at_path) == 0 &&
         theirs.st_dev == at_path.st_dev && theirs.st_ino == at_path.st_ino &&
         static_cast<std::uint64_t>(theirs.st_size) == size_;
}

bool ArenaSpool::start_hasher() {
  if (hasher_.joinable()) return true;
  if (no_hasher_) return false;
  // Started with the interrupts held, so that they stay with this thread,
  // whose handler knows what to undo.
  InterruptsHeld held;
  try {
    hasher_ = std::thread([this] { hash_behind(); });
  } catch (const std::system_error&) {
    no_hasher_ = true;  // large capsules are then read and hashed here too
  }
  return !no_hasher_;
}

void ArenaSpool::hash_behind() {
  std::uint64_t seen = 0;  // the last target
  for (;;) {
    const std::uint64_t target = wait_for_change(target_, seen);
    if (target == kStop) return;
    seen = target;
    // Moved on by the other thread for bytes it hashed itself. Nothing to
    // hash, this thread keeps still: telling a position it read before the
    // other moved it on again would undo that move.
    std::uint64_t hashed = reached_.load(std::memory_order_relaxed);
    if (hashed >= target) continue;
    while (hashed < target) {
      // After a failed read nothing more is hashed; this thread only keeps
      // telling that it is done, as the other waits for that.
      if (reread_error_.load(std::memory_order_relaxed) != 0) {
        hashed = target;
        break;
      }
      unsigned char* const landing = reread_.get() + landing_offset(reread_.get(), hashed);
      const ssize_t got = pread_file_data(fd_.get(), landing, piece_of(target - hashed), hashed);
      if (got <= 0) {
        reread_error_.store(got < 0 ? errno : EIO, std::memory_order_relaxed);
        continue;
      }
      const std::span<const unsigned char> piece(landing, static_cast<std::size_t>(got));
      Xxh64Stream::update_both(capsule_, arena_, piece);
      hashed += piece.size();
    }
    reached_.store(hashed, std::memory_order_release);
    reached_.notify_one();
  }
}

void ArenaSpool::hashed_here() {
  reached_.store(size_, std::memory_order_relaxed);
  target_.store(size_, std::memory_order_release);
}

void ArenaSpool::publish() {
  target_.store(size_, std::memory_order_release);
  target_.notify_one();
}

void ArenaSpool::wait_until_hashed() {
  for (std::uint64_t now = reached_.load(std::memory_order_acquire); now != size_;) {
    now = wait_for_change(reached_, now);
  }
}

void ArenaSpool::stop_hasher() {
  if (!hasher_.joinable()) return;
  target_.store(kStop, std::memory_order_release);
  target_.notify_one();
  hasher_.join();
}

bool ArenaSpool::append(std::span<const unsigned char> piece) {
  write_error_ = write_all(fd_.get(), piece.data(), piece.size());
  if (write_error_ != 0) return false;
  size_ += piece.size();
  return true;
}

ArenaSpool::Step ArenaSpool::copy_from(int fd, std::uint64_t size, int& read_error) {
  // Copying inside the kernel is tried until it fails or ends early, for
  // any reason: plain reads then tell a short file from a refusal, and
  // which side failed.
  bool in_kernel = copy_in_kernel_;
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t want = piece_of(size - done);
    if (in_kernel) {
      const ssize_t copied = copy_file_range(fd, nullptr, fd_.get(), nullptr, want, 0);
      if (copied < 0 && errno == EINTR) continue;
      if (copied <= 0) {
        if (copied < 0) copy_in_kernel_ = false;
        in_kernel = false;
        continue;
      }
      done += static_cast<std::uint64_t>(copied);
      size_ += static_cast<std::uint64_t>(copied);
    } else {
      const ssize_t got = read_file_data(fd, piece_.get(), want, done);
      if (got <= 0) {
        // A file that ends early shrank after it was measured.
        read_error = got < 0 ? errno : ENODATA;
        return Step::kReadFailed;
      }
      if (!append({piece_.get(), static_cast<std::size_t>(got)})) return Step::kWriteFailed;
      done += static_cast<std::uint64_t>(got);
    }
    publish();
  }
  return Step::kDone;
}

ArenaSpool::Step ArenaSpool::take_here(int fd, std::uint64_t size, bool write, int& read_error) {
  for (std::uint64_t done = 0; done < size;) {
    const ssize_t got = read_file_data(fd, piece_.get(), piece_of(size - done), done);
    if (got <= 0) {
      read_error = got < 0 ? errno : ENODATA;
      return Step::kReadFailed;
    }
    const std::span<const unsigned char> piece(piece_.get(), static_cast<std::size_t>(got));
    Xxh64Stream::update_both(capsule_, arena_, piece);
    if (write && !compare_or_append(piece)) return Step::kWriteFailed;
    done += piece.size();
  }
  return Step::kDone;
}

// Places the next capsule, of `size` bytes, and pads up to it. The arena
// hash counts every byte of the arena, written or not, so it also tells
// where the next capsule starts after a write failed.
void ArenaSpool::pad(std::uint64_t size) {
  const std::span<const unsigned char> zeros = zero_bytes().first(layout_.place(size).padding);
  if (zeros.empty()) return;
  arena_.update(zeros);
  if (write_error_ == 0 && compare_or_append(zeros)) hashed_here();
}

ArenaSpool::Added ArenaSpool::add_file(int fd, std::uint64_t size) {
  // The hashing thread is idle here: every earlier capsule was waited for.
  pad(size);
  const Xxh64Stream arena_before = arena_;
  capsule_ = Xxh64Stream(0);
  Added added;
  if (write_error_ == 0) {
    Step step;
    // A capsule of one piece is hashed here, as fast as the other thread
    // could be told of it.
    // While it is compared, the arena is read and hashed here.
    if (size > kPiece && !earlier_ && start_hasher()) {
      step = copy_from(fd, size, added.read_error);
      wait_until_hashed();
      if (step == Step::kDone && reread_error_.load(std::memory_order_relaxed) != 0) {
        write_error_ = reread_error_.load(std::memory_order_relaxed);
        step = Step::kWriteFailed;
      }
    } else {
      step = take_here(fd, size, true, added.read_error);
      hashed_here();
    }
    if (step == Step::kReadFailed) return added;
    if (step == Step::kDone) {
      added.hash = capsule_.digest();
      return added;
    }
    // Hashed again from its start, as later capsules will be: the hidden
    // file is of no more use.
    arena_ = arena_before;
    capsule_ = Xxh64Stream(0);
    if (lseek(fd, 0, SEEK_SET) != 0) {
      added.read_error = errno;
      return added;
    }
  }
  if (take_here(fd, size, false, added.read_error) == Step::kDone) added.hash = capsule_.digest();
  return added;
}

std::uint64_t ArenaSpool::add_bytes(std::span<const unsigned char> bytes) {
  pad(bytes.size());
  arena_.update(bytes);
  if (write_error_ == 0 && compare_or_append(bytes)) hashed_here();
  return xxhash64(bytes, 0);
}

bool ArenaSpool::holds_same_bytes(const std::string& path) const {
  Fd existing(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (!existing || fstat(existing.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != size_) {
    return false;
  }
  TextComparison comparison(std::move(existing), {});
  for (std::uint64_t done = 0; done < size_ && !comparison.differs();) {
    const std::size_t want = piece_of(size_ - done);
    if (pread_file_data(fd_.get(), piece_.get(), want, done) != static_cast<ssize_t>(want)) {
      return false;
    }
    comparison.feed({reinterpret_cast<const char*>(piece_.get()), want});
    done += want;
  }
  return comparison.same();
}

int ArenaSpool::put_in_place(const std::string& path) {
  stop_hasher();
  if (write_error_ != 0) {
    discard();
    return write_error_;
  }
  if (earlier_) {
    // Nothing was written: the earlier companion is this arena, where it
    // belongs, or it is copied there.
    if (earlier_is_whole_at(path)) {
      discard();
      return 0;
    }
    if (!start_writing()) {
      discard();
      return write_error_;
    }
  }
  if (holds_same_bytes(path)) {
    discard();
    return 0;
  }
  int error = carry_mode_and_owner_over(fd_.get(), std::nullopt);
  // The close may be the first to learn that a write failed.
  if (const int closed = fd_.close(); error == 0) error = closed;
  if (error == 0) error = hidden_.rename_over(path);
  discard();
  return error;
}

void ArenaSpool::discard() {
  stop_hasher();
  earlier_.reset();
  fd_.reset();
  hidden_.remove();
}

}  // namespace podwright
