#include "incbin/incbin_output.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "incbin/companion.h"
#include "incbin/folder_lock.h"
#include "os/path.h"
#include "output/output_file.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/inside_tree.h"
#include "tree/source_tree.h"

namespace podwright {

__attribute__((weak)) void incbin_stop_point(const char*) {}

namespace {

// Companions of earlier runs of this output; `current` (empty for none) stays.
// One that cannot be removed is harmless, and the next run tries again.
void remove_stale_companions(const char* output_path, const std::string& current) {
  const std::string_view output_name = name_of(output_path);
  DIR* folder = opendir(folder_of(output_path).c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != current && is_companion_of(name, output_name)) {
      unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

}  // namespace

bool incbin_output_allowed(const SourceTree& tree, const char* output_path) {
  const std::string_view output_name = name_of(output_path);
  if (!fits_companion_name(output_name)) {
    print_error(
        "--incbin-arena cannot name a companion after '%s': use "
        "letters, digits, '.', '_', '-' and '+'",
        Shown(output_path).c_str());
    return false;
  }
  struct stat status;
  if (stat(output_path, &status) == 0 && !S_ISREG(status.st_mode)) {
    print_error(
        "--incbin-arena cannot write '%s': it is no regular file, "
        "and its companion file would go beside it",
        Shown(output_path).c_str());
    return false;
  }
  // The source lands where a link at its path leads, the companion beside
  // the path as given: neither may be in the tree.
  const std::string companion = join_path(folder_of(output_path), companion_name(output_name, 0));
  if (inside_tree(tree, output_path) || inside_tree(tree, companion.c_str())) {
    print_error(
        "--incbin-arena cannot write '%s' inside the capsule tree: "
        "its companion file would be read as a capsule",
        Shown(output_path).c_str());
    return false;
  }
  return true;
}

void spool_incbin_arena(const char* output_path, std::uint32_t alignment, ArenaSpool& spool) {
  spool.open(folder_of(output_path), name_of(output_path), alignment);
}

namespace {

// Step 1: the companion named `path`, from the spool or from memory.
bool put_companion(const std::string& path, std::span<const CapsuleRecord> records,
                   const ArenaLayout& layout, ArenaSpool& spool) {
  if (spool.in_use()) {
    const int error = spool.put_in_place(path);
    if (error != 0) {
      print_error("failed to write '%s': %s", Shown(path).c_str(), std::strerror(error));
    }
    return error == 0;
  }
  // Compared whole: a file of this name that holds other bytes (cut short,
  // edited) is replaced, so the source never names a wrong arena.
  OutputFile file(path.c_str(), KeepUnchanged{});
  return file.write([&](std::FILE* out) {
    std::setvbuf(out, nullptr, _IONBF, 0);
    write_arena_file(out, records, layout);
  });
}

}  // namespace

IncbinFinish::IncbinFinish(const char* output_path, ArenaSpool& spool, const ArenaForm& placement)
    : output_path_(output_path),
      spool_(spool),
      placement_(placement),
      lock_(folder_of(output_path)) {}

IncbinFinish::~IncbinFinish() {
  // No source names a companion that did not exist before this run.
  if (companion_is_new_ && !source_named_it_) unlink(companion_path_.c_str());
}

bool IncbinFinish::write_companion(const CapsuleTable& table) {
  const std::span<const CapsuleRecord> records = table.records();
  if (!records.empty()) {
    const ArenaLayout layout(records, placement_.alignment);
    companion_ = companion_name(
        name_of(output_path_), spool_.in_use() ? spool_.arena_hash() : arena_hash(records, layout));
    companion_path_ = join_path(folder_of(output_path_), companion_);
    struct stat existing;
    const bool is_new = lstat(companion_path_.c_str(), &existing) != 0;
    // One that failed is left as the write left it.
    if (!put_companion(companion_path_, records, layout, spool_)) return false;
    companion_is_new_ = is_new;
  }
  spool_.discard();
  incbin_stop_point("companion-written");
  return true;
}

ArenaForm IncbinFinish::source_form() const {
  ArenaForm form = placement_;
  form.companion = companion_;
  return form;
}

void IncbinFinish::source_written() {
  source_named_it_ = true;
  incbin_stop_point("source-written");
  remove_stale_companions(output_path_, companion_);
}

}  // namespace podwright
