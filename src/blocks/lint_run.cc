#include "blocks/lint_run.h"

#include <cstdio>

#include "blocks/block_format.h"
#include "tree/file_contents.h"
#include "tree/source_tree.h"

namespace podwright {

int lint_files = 0;
int lint_failing = 0;
int lint_errors = 0;

namespace {

void lint_contents(const char* walk_path, std::span<const unsigned char> contents) {
  int violations = validate_forth_blocks(walk_path, contents);
  if (violations == 0) {
    std::fprintf(stderr, "  PASS: %s\n", walk_path);
    return;
  }
  std::fprintf(stderr, "  FAIL: %s  (%d violation%s)\n", walk_path, violations,
               violations == 1 ? "" : "s");
  lint_errors += violations;
  ++lint_failing;
}

}  // namespace

int lint_file(const char* walk_path, const struct stat* status, int type_flag,
              struct FTW* position) {
  switch (classify_entry(walk_path, status, type_flag, position)) {
    case EntryKind::kPassOver:
      return 0;
    case EntryKind::kUnreadable:
      std::fprintf(stderr, "  ERROR: cannot read '%s'\n", walk_path);
      ++lint_errors;
      return 0;
    case EntryKind::kFile:
      break;
  }
  if (!is_block_file(walk_path)) return 0;

  FileContents file = read_whole_file(walk_path);
  if (file.status == ReadStatus::kCannotOpen) {
    std::fprintf(stderr, "  ERROR: cannot open '%s'\n", walk_path);
    ++lint_errors;
    return 0;
  }
  ++lint_files;
  switch (file.status) {
    case ReadStatus::kEmpty:
      std::fprintf(stderr, "  PASS: %s  (empty)\n", walk_path);
      break;
    case ReadStatus::kOutOfMemory:
    case ReadStatus::kShortRead:
      std::fprintf(stderr, "  ERROR: read failed '%s'\n", walk_path);
      ++lint_errors;
      break;
    case ReadStatus::kOk:
      lint_contents(walk_path, file.bytes());
      break;
    case ReadStatus::kCannotOpen:
      break;
  }
  return 0;
}

}  // namespace podwright
