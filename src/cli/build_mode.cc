#include <cstdio>

#include "cli/modes.h"

namespace podwright {

int run_build(const Command&) {
  std::fprintf(stderr, "podwright: ERROR: build mode is not available yet\n");
  return 1;
}

}  // namespace podwright
