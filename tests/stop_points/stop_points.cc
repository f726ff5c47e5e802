// The tests' build of the tool: the same program, except that
// PODWRIGHT_KILL_AT=<step> kills it with SIGKILL at that step of an
// --incbin-arena run (see src/incbin/incbin_output.h), as a power cut or the
// OOM killer would, with nothing cleaned up. Never installed.
#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "incbin/incbin_output.h"

namespace podwright {

void incbin_stop_point(const char* step) {
  const char* kill_at = std::getenv("PODWRIGHT_KILL_AT");
  if (kill_at != nullptr && std::strcmp(kill_at, step) == 0) raise(SIGKILL);
}

}  // namespace podwright
