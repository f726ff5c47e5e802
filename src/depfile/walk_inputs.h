// What a run read of the tree, in walk order: the base directory as given,
// every folder the walk entered and every file a mode opened to read. A
// dependency file lists these, so that a build tool runs podwright again
// when one of them changes; folders are listed because a file added, removed
// or renamed changes its folder's date.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace podwright {

void note_walk_input(std::string_view path);
const std::vector<std::string>& walk_inputs();
// What the walk could not read (a folder it could not enter, a file it
// could not open) leaves the list short of inputs.
void note_walk_input_missed();
// False when memory ran out for a note, or something could not be read, so
// the list misses an input.
bool walk_inputs_complete();

}  // namespace podwright
