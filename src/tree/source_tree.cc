#include "tree/source_tree.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "depfile/walk_inputs.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/file_contents.h"
#include "tree/inside_tree.h"

namespace podwright {

const char* base_dir = nullptr;
std::uint64_t base_dir_len = 0;

void record_base_dir(const char* argument) {
  base_dir = argument;
  base_dir_len = std::strlen(argument);
  while (base_dir_len > 0 && argument[base_dir_len - 1] == '/') --base_dir_len;
}

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
};
std::optional<FileIdentity> excluded_output;
const char* excluded_output_path = nullptr;
std::string_view excluded_output_first_lines;

}  // namespace

void exclude_existing_output(const char* output_path, std::string_view first_lines) {
  excluded_output_first_lines = first_lines;
  excluded_output.reset();
  excluded_output_path = nullptr;
  struct stat existing;
  if (stat(output_path, &existing) == 0) {
    excluded_output = FileIdentity{existing.st_dev, existing.st_ino};
    excluded_output_path = output_path;
  }
}

int pass_over_previous_output(const char* walk_path, std::string_view first_lines) {
  // A file that ends inside the first lines is no output of ours either.
  const std::optional<std::string> head = read_file_head(walk_path, first_lines.size());
  if (head && (head->empty() || *head == first_lines)) return 0;
  print_error("refusing to overwrite '%s': it is a file of the capsule tree",
              Shown(excluded_output_path != nullptr ? excluded_output_path : walk_path).c_str());
  return -1;
}

int pass_over_excluded_output(const char* walk_path) {
  return pass_over_previous_output(walk_path, excluded_output_first_lines);
}

int refuse_unwalked_tree_file(const char* target, std::string_view first_lines) {
  struct stat file;
  if (stat(target, &file) != 0 || !S_ISREG(file.st_mode)) return 0;
  if (!inside_tree(target)) return 0;
  return pass_over_previous_output(target, first_lines);
}

bool is_excluded_output(const struct stat* status) {
  return excluded_output && status->st_dev == excluded_output->device &&
         status->st_ino == excluded_output->inode;
}

namespace {

WalkCallback mode_callback = nullptr;

constexpr char kOptionHint[] = "; options come first and are spelled exactly (podwright --help)";

// A capsule directory that does not exist and is named like an option was
// most likely a misspelled option (`podwright --lnt caps`) or one put after
// the paths, which the command line takes as paths.
bool option_hint(const WalkFailure& failure) {
  return (failure.error == ENOENT || failure.error == ENOTDIR) && base_dir[0] == '-' &&
         failure.path == base_dir;
}

// Notes each folder the walk entered before the mode sees it. errno still
// holds the walk's reason for an unreadable entry when the mode reads it.
int note_folder_then_call_mode(const char* walk_path, const struct stat* status, int type_flag,
                               struct FTW* position) {
  if (type_flag == FTW_D) {
    const int walk_error = errno;
    note_walk_input(position->level == 0 ? base_dir : walk_path);
    errno = walk_error;
  }
  return mode_callback(walk_path, status, type_flag, position);
}

}  // namespace

int walk_tree(WalkCallback callback) {
  WalkFailure failure;
  mode_callback = callback;
  int result = walk_sorted(base_dir, note_folder_then_call_mode, kMaxOpenDirectories, &failure);
  // A callback that stops the walk has said why; a walk that failed by
  // itself says it here.
  if (failure.error != 0) {
    print_error("cannot walk '%s': %s%s", Shown(failure.path).c_str(), std::strerror(failure.error),
                option_hint(failure) ? kOptionHint : "");
  }
  return result;
}

EntryKind classify_entry(const char* walk_path, const struct stat* status, int type_flag,
                         const struct FTW* position) {
  if (type_flag != FTW_F && type_flag != FTW_DNR && type_flag != FTW_NS) {
    return EntryKind::kPassOver;
  }
  // The base directory was named on purpose, so a leading "." in its name
  // does not hide it: one that cannot be read would otherwise pass as empty.
  const bool named_by_caller = position->level == 0 && type_flag != FTW_F;
  if (walk_path[position->base] == '.' && !named_by_caller) return EntryKind::kPassOver;
  if (type_flag != FTW_F) return EntryKind::kUnreadable;
  // Pipes, sockets and devices also arrive as files; reading one could block
  // for ever or never end.
  if (!S_ISREG(status->st_mode)) return EntryKind::kPassOver;
  return EntryKind::kFile;
}

bool is_block_file(std::string_view walk_path) { return walk_path.ends_with(".4th"); }

std::string_view relative_path(std::string_view walk_path) {
  if (base_dir_len < walk_path.size() && walk_path[base_dir_len] == '/') {
    return walk_path.substr(base_dir_len + 1);
  }
  return walk_path;
}

int build_capsule_name(std::string_view relative, char (&field)[kNameFieldSize]) {
  if (relative.size() > static_cast<std::size_t>(kMaxNameLength)) return 0;
  for (std::size_t i = 0; i < relative.size(); ++i) {
    field[i] = relative[i] == '/' ? ':' : relative[i];
  }
  field[relative.size()] = '\0';
  return 1;
}

bool name_walked_file(const char* walk_path, char (&field)[kNameFieldSize]) {
  std::string_view relative = relative_path(walk_path);
  if (build_capsule_name(relative, field) == 1) return true;
  // The relative path is the walk path's tail, so it is zero-terminated.
  print_warning("skipping '%s' — name would exceed %d bytes", Shown(relative).c_str(),
                kMaxNameLength);
  return false;
}

}  // namespace podwright
