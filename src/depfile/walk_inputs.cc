/*
 * Records each noted path; a failed allocation marks the list incomplete instead of throwing.
 */
#include "depfile/walk_inputs.h"

#include <new>

namespace podwright {

void WalkInputs::note(std::string_view path) {
  try {
    inputs_.emplace_back(path);
  } catch (const std::bad_alloc&) {
    all_noted_ = false;
  }
}

}  // namespace podwright
