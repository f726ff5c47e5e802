// What keeps a run from taking in or overwriting a file of the tree.
//
// A run's own output, when it already exists inside the tree, must never be
// read back in: every rerun would take in the previous run's output. A
// previous output of the running mode (its text opens with the mode's
// banner lines) or an empty file is passed over; any other file is one of
// the tree's own, which the run must not overwrite, so the refusal is
// printed and the walk stopped. The walk asks for every file it meets
// (is_excluded_output, then pass_over_excluded_output); the mode asks once
// more after the walk for the file it will replace, which the walk may not
// have met (refuse_unwalked_tree_file).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string_view>

namespace podwright {

struct SourceTree;

// The run's output as it stood before the walk.
struct ExcludedOutput {
  struct FileIdentity {
    dev_t device;
    ino_t inode;
  };
  std::optional<FileIdentity> identity;  // none: no output existed
  const char* path = nullptr;            // the output as given, when it existed
  // The text that opens a previous output of the running mode (its banner's
  // first lines, kept by reference, so text that lives as long as the run).
  std::string_view first_lines;
};

// Records the file at `output_path`, if any, with `first_lines`.
ExcludedOutput exclude_existing_output(const char* output_path, std::string_view first_lines);

bool is_excluded_output(const ExcludedOutput& excluded, const struct stat& status);

// Decides about the existing output met at `walk_path`: 0 to pass it over,
// or -1 after printing the refusal.
int pass_over_excluded_output(const ExcludedOutput& excluded, const char* walk_path);

// The same decision for a file of the tree that the walk does not collect
// (a hidden name, a folder it cannot list, a name too long for a capsule),
// made before anything is written: when `target`, the file the output would
// replace, is an existing regular file inside the tree (tree/inside_tree.h).
// Returns 0 to go on, or -1 after printing the refusal.
int refuse_unwalked_tree_file(const SourceTree& tree, const char* target);

}  // namespace podwright
