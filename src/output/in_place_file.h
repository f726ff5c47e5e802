// An output written where it stands, for what no rename can serve: a pipe,
// a device, /dev/null, a file the user may write in a folder they may not,
// a bind-mounted file, another user's file in a sticky folder.
//
// A regular file so written holds part of its text until the last write,
// so from the moment its old text is written over until the new one is
// whole, any failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE, empties it and
// dates it 1970-01-01: make and Ninja then run podwright again rather than
// take it as up to date. Whatever is no regular file is only written.
//
// A dependency file cannot take that rule: make reads an empty one as "no
// prerequisites" and holds the output up to date whatever its date, so every
// later edit and added capsule would be ignored. Its text is known whole
// before the write (keep_whole), and it is written under another rule:
//
//   - nothing of the old text is touched until the new text is known to
//     fit: the file-size limit is checked and the room reserved first
//     (fallocate), so a full disk, a quota or `ulimit -f` fail the run with
//     the old text intact. The old output and its old dependency file are a
//     consistent pair (the old list names the folders, whose dates show an
//     added capsule, and the files, whose dates show an edit), and a run
//     whose dependency file fails writes no output;
//   - the new text is written over the old from its start and the file then
//     cut to its length: a truncation first would free the reserved room;
//   - a failure, or an interrupt, once the old text is being written over
//     leaves the fallback text instead: a rule on a file that never exists,
//     which makes make and Ninja run podwright again. Never an empty file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/fd.h"
#include "output/interrupt_cleanup.h"

namespace podwright {

class InPlaceFile {
 public:
  InPlaceFile() = default;
  ~InPlaceFile() { abandon(); }
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  // The text is `size` bytes, known whole before it is written; `fallback`
  // (kept by reference: text that outlives this object) is what a file left
  // part-written holds instead of nothing. Call before hold.
  void keep_whole(std::uint64_t size, std::string_view fallback) {
    whole_size_ = size;
    fallback_ = fallback;
  }

  // Of a file open in place as `fd`: its status, and for a regular file a
  // descriptor of its own, as the writer closes its own before the text is
  // known to be whole. 0, or why not, with the file then emptied and dated
  // 1970 (a text kept whole is left as it is: nothing was written yet).
  int hold(const Fd& fd, struct stat& status);

  // Empties the held file, whose old text is about to be written over, and
  // watches it from now on; for a text kept whole, reserves its room
  // instead, and the text goes over the old one. 0, or why not: then the
  // file is as it was, and nothing must be written to it. Does nothing when
  // no regular file is held.
  int start_writing();

  // The text went out whole: a text kept whole is cut to its length, past
  // the old text's end. 0, or why not.
  int end_text();

  // Copies the file at `from` over the one at `to`, held and written in
  // place; 0, or why a step failed.
  int copy(const char* from, const char* to);

  // The text is whole: the file is no longer emptied. Call with the
  // interrupts held.
  void finish() {
    writing_ = false;
    watch_.release();
  }

  // Empties and dates back a file whose old text was being written over, or
  // puts the fallback in a text kept whole. Call with the interrupts held.
  void abandon();

  // Lets go of the held file.
  void release() {
    watch_.release();
    fd_.reset();
  }

 private:
  // As far as a file being written over may reach: the old text or the new.
  std::uint64_t extent() const { return held_size_ > whole_size_ ? held_size_ : whole_size_; }

  Fd fd_;                 // a regular file written in place, to empty on failure
  bool writing_ = false;  // its old text is being written over
  InterruptWatch watch_;  // held while it is, for the interrupt to undo
  std::uint64_t whole_size_ = 0;
  std::uint64_t held_size_ = 0;               // the held file's size before the write
  std::optional<std::string_view> fallback_;  // set for a text kept whole
};

// Room for `size` bytes from the start of the regular file `fd`, without
// changing its size or text: EFBIG past the file-size limit, the error of
// the reservation (ENOSPC, EDQUOT, ...), or 0.
int reserve_room(int fd, std::uint64_t size);

}  // namespace podwright
