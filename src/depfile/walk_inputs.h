// What a run read of the tree, in walk order: the base directory as given,
// every folder the walk entered and every file a mode opened to read. A
// dependency file lists these, so that a build tool runs podwright again
// when one of them changes; folders are listed because a file added, removed
// or renamed changes its folder's date. The list grows as it needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace podwright {

class WalkInputs {
 public:
  // Notes `path`; memory running out only leaves the list short.
  void note(std::string_view path);
  // What the walk could not read (a folder it could not enter, a file it
  // could not open) leaves the list short of inputs.
  void note_missed() { all_noted_ = false; }

  const std::vector<std::string>& inputs() const { return inputs_; }
  // False when memory ran out for a note, or something could not be read,
  // so the list misses an input.
  bool complete() const { return all_noted_; }

 private:
  std::vector<std::string> inputs_;
  bool all_noted_ = true;
};

}  // namespace podwright
