// An advisory lock on a folder, held for the object's lifetime, so that
// runs writing outputs into the same folder take their turns. A folder that
// cannot be opened gets none; writing into it fails with its own error. A
// lock that another run holds is waited for, and said so once: a run that
// waits in silence looks hung.
#pragma once

#include <string>

#include "os/fd.h"

namespace podwright {

// The folder a file at `path` goes into, as given: "." for a bare name.
std::string folder_of_file(const char* path);

class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);

 private:
  bool take(int flags);

  Fd folder_;  // closing its last descriptor releases the lock
};

}  // namespace podwright
