// The output of build and manifest runs, replaced whole or not at all.
//
// A kernel build trusts whatever file it finds at the output path, so a
// truncated one (a full disk, Ctrl-C, a CI timeout, a second build writing
// the same path) must never be left there. When the path names a regular
// file or nothing, the text goes to a new hidden file beside it
//
//   out/capsule_generated.c   the output, untouched until the end
//   out/.capsule_generated.c.Xa81Qz   written, flushed, closed, then renamed
//                                      over the output in one step
//
// and any failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE meanwhile, removes that file
// and leaves the previous output as it was. A link at the path stays a link:
// the file it points to is replaced. Anything else (a pipe, /dev/stdout,
// /dev/null), and a file the user may write in a folder they may not, is
// written in place. Messages always name the path as given.
//
// A regular output whose text would not change is left as it is (contents,
// inode, date, mode): the new text still goes to the hidden file, which is
// then removed instead of renamed, so a build that follows the output's date
// recompiles nothing after a touch or a checkout.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/fd.h"
#include "output/text_comparison.h"

namespace podwright {

// Keep an unchanged output. The first line that begins with `time_line` is
// left out of the comparison on both sides (empty: compare every byte), for
// a banner that shows the time of the run.
struct KeepUnchanged {
  std::string_view time_line;
};

class OutputFile {
 public:
  explicit OutputFile(const char* path, std::optional<KeepUnchanged> keep = std::nullopt)
      : path_(path), keep_(keep) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The whole of an output: opens, has `text` write to the stream, and puts
  // the text in place (commit). An existing output written in place is
  // compared first, by a run of `text` that writes nothing, since it cannot
  // be read once it is being written over; so `text` must give the same
  // bytes each time. Out of memory in `text` (std::bad_alloc) fails the
  // write. Prints any error and returns false.
  bool write(const std::function<void(std::FILE*)>& text);

  // Prints the cannot-create error and returns false when the output cannot
  // be written.
  bool open();
  std::FILE* stream() const { return stream_; }

  // Flushes and closes the stream and puts the text in place, or leaves the
  // existing output untouched when its text is the same. On any write,
  // flush, close or rename error prints "failed to write" and returns false;
  // the previous output is then unchanged, or, when it was being written in
  // place, empty and dated 1970-01-01.
  bool commit();

  // Drops what was written so far and reports that the output could not
  // be written, for `error`.
  void fail(int error);

  // Drops what was written so far without a message.
  void abandon();

 private:
  bool open_in_place();
  // Of a file open in place as `fd`: its status, and for a regular file a
  // descriptor of its own in in_place_. 0, or why not, with the file then
  // emptied and dated 1970.
  int hold_in_place(const Fd& fd, struct stat& status);
  bool open_beside_target();
  std::optional<struct stat> target_status() const;
  bool may_replace(const std::optional<struct stat>& existing) const;
  Fd create_temporary();
  bool stream_into_temporary(Fd temporary);
  void compare_with(const char* existing);
  bool unchanged_in_place(const std::function<void(std::FILE*)>& text);
  void start_writing_in_place();
  bool copy_in_place();
  int copy_temporary_over_target();
  bool finish_in_place(int error);
  void release();

  const char* path_;  // as given, for messages
  std::optional<KeepUnchanged> keep_;
  std::unique_ptr<TextComparison> comparison_;  // set while the existing output is compared
  std::string target_;     // the file to replace: the path, or its link's target
  std::string temporary_;  // empty when written in place
  std::FILE* stream_ = nullptr;
  int write_error_ = 0;            // why a write failed, kept by the stream
  Fd in_place_;                    // a regular file written in place, to empty on failure
  bool compare_first_ = false;     // in place: compare before writing over it
  bool writing_in_place_ = false;  // its old text is being written over
};

// The file that an output at `path` replaces by rename: the path itself, or
// the file a link there leads to, whether that exists yet or not. Nothing
// for outputs that are written in place (a pipe, a device, a process's own
// streams).
std::optional<std::string> replaceable_target(const char* path);

// The file an output at `path` writes: its replaceable target, or the path.
inline std::string output_target(const char* path) {
  return replaceable_target(path).value_or(path);
}

// The mode of a new output: 0666 less the umask.
mode_t new_file_mode();

// Has `write` write to standard output and flushes it; on any write or flush
// error prints the error and returns false.
bool write_standard_output(const std::function<void(std::FILE*)>& write);

}  // namespace podwright
