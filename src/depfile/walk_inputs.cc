#include "depfile/walk_inputs.h"

#include <new>

namespace podwright {
namespace {
std::vector<std::string> inputs;
bool all_noted = true;
}  // namespace

void note_walk_input(std::string_view path) {
  try {
    inputs.emplace_back(path);
  } catch (const std::bad_alloc&) {
    all_noted = false;
  }
}

void note_walk_input_missed() { all_noted = false; }

const std::vector<std::string>& walk_inputs() { return inputs; }

bool walk_inputs_complete() { return all_noted; }

}  // namespace podwright
