// The incbin form's arena, gathered in a hidden file beside the output while
// the tree is walked, instead of in memory:
//
//   out/.capsules.c.arena.Xa81Qz    every capsule's bytes, appended in walk
//                                   order, hashed as they arrive
//   out/capsules.c.<xxh64>.arena    where put_in_place moves it at the end
//
// Capsules are copied file to file inside the kernel (copy_file_range), and
// hashed by reading back what was appended, so the hashes describe exactly
// the bytes the companion holds even if a capsule changes while it is read.
// For capsules of more than one piece the reading back runs in a second
// thread, a piece or so behind the copy, started at the first of them and
// kept for the rest of the walk: started per capsule, it would begin late,
// and each capsule would wait for its hash. A capsule of one piece is read,
// hashed and written in one go. Any
// step the file systems refuse (another file system, a pipe-like file) falls
// back to plain reads and writes.
//
// A rerun over an unchanged tree writes nothing: while the arena's bytes
// agree with the earlier companion (the one companion of the output
// beside it), they are only compared with it, and the hidden file is made
// at the first difference, with the part that agreed copied from the
// earlier companion inside the kernel. An arena that agrees to its end
// keeps the earlier companion as it is.
//
// A failed write does not stop the walk: the error is kept for put_in_place,
// and later capsules are only read and hashed, so the walk reports what it
// would have and the companion's name in the error is still the right one.
// An interrupt removes the hidden file, as it does an output's temporary.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "capsules/arena_placement.h"
#include "capsules/capsule_collect.h"
#include "hash/xxhash64.h"
#include "os/aligned_read.h"
#include "os/fd.h"
#include "output/replaced_file.h"

namespace podwright {

class ArenaSpool final : public CapsuleSink {
 public:
  ArenaSpool() = default;
  ~ArenaSpool() { discard(); }
  ArenaSpool(const ArenaSpool&) = delete;
  ArenaSpool& operator=(const ArenaSpool&) = delete;

  // Readies the hidden file in `folder` (as given, "." for none) for the
  // output named `output_name`, made at once, or at the first difference
  // from an earlier companion there. False, with nothing created, when it
  // cannot be: the caller then keeps the arena in memory. Each capsule after the
  // first starts at a multiple of `alignment` (capsules/arena_placement.h),
  // after zero bytes that are part of the arena and its hash.
  bool open(const std::string& folder, std::string_view output_name, std::uint32_t alignment = 1);

  // Whether open succeeded: the arena then goes through this spool to the
  // end, even after a write failed.
  bool in_use() const { return in_use_; }

  // Appends exactly `size` bytes read from `fd` from offset 0. After a
  // capsule that could not be read the spool is only fit to be discarded,
  // as the build stops there.
  Added add_file(int fd, std::uint64_t size) override;

  // Appends bytes already in memory; their hash.
  std::uint64_t add_bytes(std::span<const unsigned char> bytes) override;

  // XXH64 (seed 0) of every capsule added, one after another.
  std::uint64_t arena_hash() const { return arena_.digest(); }

  // Puts the arena at `path`: a file there that already holds these bytes
  // is kept as it is (date and all), anything else is replaced. 0, or why
  // the arena could not be put there (the hidden file is then gone).
  int put_in_place(const std::string& path);

  // Stops the hashing thread and removes the hidden file, if still there.
  void discard();

 private:
  enum class Step { kDone, kReadFailed, kWriteFailed };
  Step copy_from(int fd, std::uint64_t size, int& read_error);
  Step take_here(int fd, std::uint64_t size, bool write, int& read_error);
  bool append(std::span<const unsigned char> piece);
  void pad(std::uint64_t size);
  void publish();
  void wait_until_hashed();
  bool start_hasher();
  void hash_behind();
  void hashed_here();
  void stop_hasher();
  bool holds_same_bytes(const std::string& path) const;
  bool create_hidden_file();
  void find_earlier_companion(const std::string& folder, std::string_view output_name);
  bool matches_earlier(std::span<const unsigned char> piece);
  bool start_writing();
  bool compare_or_append(std::span<const unsigned char> piece);
  bool earlier_is_whole_at(const std::string& path) const;

  std::string hidden_name_;  // the hidden file's template, until it is made
  Fd earlier_;               // the earlier companion, while the arena agrees with it
  ReplacedFile hidden_;      // the hidden file, once made
  Fd fd_;
  std::uint64_t size_ = 0;  // bytes appended so far
  int write_error_ = 0;
  ArenaLayout layout_{1};  // where each capsule lies, placed as it comes
  bool in_use_ = false;
  bool copy_in_kernel_ = true;  // until the file systems refuse it once
  AlignedBytes piece_;          // for reads in this thread
  AlignedBytes reread_;         // for the hashing thread

  // The hashing thread hashes the hidden file up to `target_` into both
  // streams and tells how far it got in `reached_`. This thread touches the
  // streams only while the two are equal, when the hashing thread is idle.
  Xxh64Stream arena_{0};
  Xxh64Stream capsule_{0};
  std::atomic<std::uint64_t> target_{0};
  std::atomic<std::uint64_t> reached_{0};
  std::atomic<int> reread_error_{0};
  std::thread hasher_;  // started for the first capsule of more than one piece
  bool no_hasher_ = false;
};

}  // namespace podwright
