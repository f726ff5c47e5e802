// An output written where it stands, for what no rename can serve: a pipe,
// a device, /dev/null, a file the user may write in a folder they may not,
// a bind-mounted file, another user's file in a sticky folder.
//
// A regular file so written holds part of its text until the last write,
// so from the moment its old text is written over until the new one is
// whole, any failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE, empties it and
// dates it 1970-01-01: make and Ninja then run podwright again rather than
// take it as up to date. Whatever is no regular file is only written.
#pragma once

#include <sys/stat.h>

#include "os/fd.h"

namespace podwright {

class InPlaceFile {
 public:
  InPlaceFile() = default;
  ~InPlaceFile() { abandon(); }
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  // Of a file open in place as `fd`: its status, and for a regular file a
  // descriptor of its own, as the writer closes its own before the text is
  // known to be whole. 0, or why not, with the file then emptied and dated
  // 1970.
  int hold(const Fd& fd, struct stat& status);

  // Empties the held file, whose old text is about to be written over, and
  // watches it from now on. 0, or why it could not be emptied. Does nothing
  // when no regular file is held.
  int start_writing();

  // Copies the file at `from` over the one at `to`, held and written in
  // place; 0, or why a step failed.
  int copy(const char* from, const char* to);

  // The text is whole: the file is no longer emptied. Call with the
  // interrupts held.
  void finish() { writing_ = false; }

  // Empties and dates back a file whose old text was being written over.
  // Call with the interrupts held.
  void abandon();

  // Lets go of the held file.
  void release() { fd_.reset(); }

 private:
  Fd fd_;                 // a regular file written in place, to empty on failure
  bool writing_ = false;  // its old text is being written over
};

}  // namespace podwright
