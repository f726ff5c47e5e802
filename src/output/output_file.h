// A file the tool writes: the output of build and manifest runs, the
// dependency file, and the incbin form's companion when it was gathered in
// memory rather than in the spool. Replaced whole by rename
// (output/replaced_file.h) when the path names a regular file or nothing,
// else written in place (output/in_place_file.h): a link at the path stays
// a link, and a pipe, /dev/stdout, /dev/null, or a file the user may write
// in a folder they may not, is written where it is. Messages always name
// the path as given.
//
// A regular output whose text would not change is left as it is (contents,
// inode, date, mode), so a build that follows the output's date recompiles
// nothing after a touch or a checkout; and nothing is created or written
// for it (output/deferred_start.h), so that such a run costs little more
// than reading the old output.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/fd.h"
#include "output/deferred_start.h"
#include "output/in_place_file.h"
#include "output/replaced_file.h"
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

  // For a file that must never be left empty (a dependency file): its text,
  // `size` bytes, is known whole before it is written. Written in place, it
  // goes over the old text only once its room is reserved, and a failure
  // from then on leaves `fallback` (output/in_place_file.h), which must
  // outlive this object. Call before write or open.
  void keep_whole_in_place(std::uint64_t size, std::string_view fallback) {
    in_place_.keep_whole(size, fallback);
  }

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

  // A regular file this output writes gets `time` as its date (an
  // unchanged one keeps its own); see output/stamp.h.
  void date_written(const struct timespec& time) { written_date_ = time; }

 private:
  bool open_in_place();
  bool open_beside_target();
  bool open_deferred(const struct stat& existing);
  int finish_deferred();
  bool may_replace(const std::optional<struct stat>& existing) const;
  bool stream_into_temporary(Fd temporary);
  void compare_with(const char* existing);
  bool unchanged_in_place(const std::function<void(std::FILE*)>& text);
  void start_writing_in_place();
  bool copy_in_place();
  bool finish_in_place(int error);
  void release();

  const char* path_;  // as given, for messages
  std::optional<KeepUnchanged> keep_;
  std::unique_ptr<TextComparison> comparison_;  // set while the existing output is compared
  std::optional<DeferredStart> deferred_;       // its temporary not made until the text differs
  std::string target_;     // the file to replace: the path, or its link's target
  ReplacedFile replaced_;  // its temporary; none when written in place
  InPlaceFile in_place_;   // a regular file written in place
  std::FILE* stream_ = nullptr;
  int write_error_ = 0;         // why a write failed, kept by the stream
  bool compare_first_ = false;  // in place: compare before writing over it
  std::optional<struct timespec> written_date_;
};

// Has `write` write to standard output and flushes it; on any write or flush
// error prints the error and returns false.
bool write_standard_output(const std::function<void(std::FILE*)>& write);

}  // namespace podwright
