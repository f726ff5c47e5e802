#include "tree/output_guard.h"

#include <optional>
#include <string>

#include "text/display_form.h"
#include "text/message.h"
#include "tree/file_contents.h"
#include "tree/inside_tree.h"
#include "tree/source_tree.h"

namespace podwright {
namespace {

int pass_over_previous_output(const ExcludedOutput& excluded, const char* walk_path) {
  // A file that ends inside the first lines is no output of ours either.
  const std::optional<std::string> head = read_file_head(walk_path, excluded.first_lines.size());
  if (head && (head->empty() || *head == excluded.first_lines)) return 0;
  print_error("refusing to overwrite '%s': it is a file of the capsule tree",
              Shown(excluded.path != nullptr ? excluded.path : walk_path).c_str());
  return -1;
}

}  // namespace

ExcludedOutput exclude_existing_output(const char* output_path, std::string_view first_lines) {
  ExcludedOutput excluded;
  excluded.first_lines = first_lines;
  struct stat existing;
  if (stat(output_path, &existing) == 0) {
    excluded.identity = ExcludedOutput::FileIdentity{existing.st_dev, existing.st_ino};
    excluded.path = output_path;
  }
  return excluded;
}

bool is_excluded_output(const ExcludedOutput& excluded, const struct stat& status) {
  return excluded.identity && status.st_dev == excluded.identity->device &&
         status.st_ino == excluded.identity->inode;
}

int pass_over_excluded_output(const ExcludedOutput& excluded, const char* walk_path) {
  return pass_over_previous_output(excluded, walk_path);
}

int refuse_unwalked_tree_file(const SourceTree& tree, const char* target) {
  struct stat file;
  if (stat(target, &file) != 0 || !S_ISREG(file.st_mode)) return 0;
  if (!inside_tree(tree, target)) return 0;
  return pass_over_previous_output(tree.excluded_output, target);
}

}  // namespace podwright
