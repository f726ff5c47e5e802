#include <cstdio>

#include "cli/modes.h"

namespace podwright {

int run_manifest(const Command&) {
  std::fprintf(stderr, "podwright: ERROR: manifest mode is not available yet\n");
  return 1;
}

}  // namespace podwright
