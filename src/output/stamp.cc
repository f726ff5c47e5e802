#include "output/stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/fd.h"
#include "text/display_form.h"
#include "text/message.h"

namespace podwright {
namespace {

void print_cannot_date(const char* stamp, int error) {
  print_error("cannot date the stamp '%s': %s", Shown(stamp).c_str(), std::strerror(error));
}

// 0, or why the missing stamp could not be made. A stamp created but not
// dated is removed again: dated now, it would hide an edit made during the
// run.
int create_dated(const char* stamp, const struct timespec times[2]) {
  Fd fd(open(stamp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd) return errno;
  if (futimens(fd.get(), times) == 0) return 0;
  const int error = errno;
  unlink(stamp);
  return error;
}

}  // namespace

struct timespec stamp_time_now() {
  // Linux dates files from its coarse clock, which may lag the precise one
  // by a tick: a capsule saved just after this moment could otherwise get
  // an older date than the stamp.
  struct timespec now {};
  struct timespec tick {};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0 || tick.tv_sec > 0) tick = {0, 10'000'000};
  now.tv_nsec -= tick.tv_nsec;
  if (now.tv_nsec < 0) {
    now.tv_nsec += 1'000'000'000;
    now.tv_sec -= 1;
  }
  return now;
}

bool date_stamp(const char* stamp, const struct timespec& time) {
  const struct timespec times[2] = {time, time};
  if (utimensat(AT_FDCWD, stamp, times, 0) == 0) return true;
  int error = errno;
  if (error == ENOENT) {
    error = create_dated(stamp, times);
    // Made by someone else meanwhile: date theirs.
    if (error == EEXIST) error = utimensat(AT_FDCWD, stamp, times, 0) == 0 ? 0 : errno;
    if (error == 0) return true;
  }
  print_cannot_date(stamp, error);
  return false;
}

}  // namespace podwright
