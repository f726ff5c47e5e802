/*
 * Takes an exclusive flock on the folder, trying first without blocking; only a lock held
 * elsewhere makes it print one line and then wait.
 */
#include "incbin/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstdio>

#include "os/path.h"
#include "text/display_form.h"

namespace podwright {

std::string folder_of_file(const char* path) { return folder_of(path); }

FolderLock::FolderLock(const std::string& folder)
    : folder_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!folder_ || take(LOCK_NB) || errno != EWOULDBLOCK) return;
  std::fprintf(stderr, "podwright: waiting for another run writing into '%s'\n",
               Shown(folder).c_str());
  take(0);
}

bool FolderLock::take(int flags) {
  for (;;) {
    if (flock(folder_.get(), LOCK_EX | flags) == 0) return true;
    // A signal interrupting the wait retries it; other errors give up.
    if (errno != EINTR) return false;
  }
}

}  // namespace podwright
