// An output replaced whole by rename, or not at all.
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
// and any failure, or SIGINT, SIGTERM, SIGHUP or SIGPIPE meanwhile, removes
// that file and leaves the previous output as it was. A link at the path
// stays a link: the file it points to is replaced.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "os/fd.h"
#include "output/interrupt_cleanup.h"

namespace podwright {

// A process's own streams, which are written where they lead.
bool is_system_path(std::string_view path);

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

// The rename the system refuses for reasons of the place, not of the text:
// then the output is written in place instead.
bool no_temporary_here(int error);

// The temporary takes the mode and owner of the output it replaces, or a new
// file's mode when there is none; 0, or why the mode could not be set (the
// temporary's own 0600 would otherwise become the output's).
int carry_mode_and_owner_over(int temporary, const std::optional<struct stat>& existing);

// The mkostemp template of a hidden temporary in `folder` (as folder_of
// gives it) whose name starts with `name`: ".<name>.XXXXXX".
std::string temporary_in(const std::string& folder, std::string_view name);

// The hidden temporary beside one target, removed on an interrupt while it
// exists, and when it is dropped.
class ReplacedFile {
 public:
  ReplacedFile() = default;
  ~ReplacedFile() { remove(); }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Whether the user may make files in `target`'s folder, where the
  // temporary goes.
  static bool may_create_beside(const std::string& target);

  // Creates the temporary beside `target`, mode 0600, removed on an
  // interrupt from now on. Invalid, with errno set, when it cannot be.
  Fd create(const std::string& target);
  // The same, by the mkostemp template `name` (temporary_in): a temporary
  // named for what it holds rather than for the target.
  Fd create_as(std::string name);

  bool exists() const { return !temporary_.empty(); }
  const std::string& temporary() const { return temporary_; }

  // Renames the temporary over the target in one step; 0, or why not, with
  // the temporary still there.
  int rename_over(const std::string& target);

  // Removes the temporary, if there is one; the interrupt no longer does.
  void remove();

 private:
  std::string temporary_;  // empty when there is none
  InterruptWatch watch_;   // removes it on an interrupt while it exists
};

}  // namespace podwright
