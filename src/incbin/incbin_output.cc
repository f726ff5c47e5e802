#include "incbin/incbin_output.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "incbin/companion.h"
#include "incbin/folder_lock.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/inside_tree.h"
#include "tree/source_tree.h"

namespace podwright {

__attribute__((weak)) void incbin_stop_point(const char*) {}

namespace {

// Where an output goes: its folder, as given ("." for none), and its file name.
struct Place {
  std::string folder;
  std::string name;

  // A file beside the output, named as messages should show it.
  std::string beside(std::string_view file) const {
    if (folder == ".") return std::string(file);
    return (folder == "/" ? "" : folder) + "/" + std::string(file);
  }
};

Place place_of(const char* path) {
  const std::string text = path;
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos) return {".", text};
  return {slash == 0 ? "/" : text.substr(0, slash), text.substr(slash + 1)};
}

// Companions of earlier runs of this output; `current` (empty for none) stays.
// One that cannot be removed is harmless, and the next run tries again.
void remove_stale_companions(const Place& place, const std::string& current) {
  DIR* folder = opendir(place.folder.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != current && is_companion_of(name, place.name)) {
      unlinkat(dirfd(folder), entry->d_name, 0);
    }
  }
  closedir(folder);
}

}  // namespace

bool incbin_output_allowed(const SourceTree& tree, const char* output_path) {
  const Place place = place_of(output_path);
  if (!fits_companion_name(place.name)) {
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
  const std::string companion = place.beside(companion_name(place.name, 0));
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
  const Place place = place_of(output_path);
  spool.open(place.folder, place.name, alignment);
}

namespace {

// Step 1: the companion named `path`, from the spool or from memory.
bool write_companion(const std::string& path, std::span<const CapsuleRecord> records,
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

bool write_incbin_outputs(const char* output_path, OutputFile& source, std::string_view timestamp,
                          const CapsuleTable& table, ArenaSpool& spool, ArenaForm placement,
                          const std::function<bool()>& before_source,
                          const std::function<bool()>& after_source) {
  const std::span<const CapsuleRecord> records = table.records();
  const Place place = place_of(output_path);
  FolderLock lock(place.folder);

  // An empty arena is read from no file.
  std::string companion;
  std::string companion_path;
  bool companion_is_new = false;
  if (!records.empty()) {
    const ArenaLayout layout(records, placement.alignment);
    companion = companion_name(place.name,
                               spool.in_use() ? spool.arena_hash() : arena_hash(records, layout));
    companion_path = place.beside(companion);
    struct stat existing;
    companion_is_new = lstat(companion_path.c_str(), &existing) != 0;
    if (!write_companion(companion_path, records, layout, spool)) return false;
  }
  spool.discard();
  incbin_stop_point("companion-written");

  ArenaForm form = placement;
  form.companion = companion;
  const bool written = before_source() && source.write([&](std::FILE* out) {
    std::setvbuf(out, nullptr, _IONBF, 0);
    generate_output(out, table, timestamp, form);
  });
  if (!written) {
    // No source names a companion that did not exist before this run.
    if (companion_is_new) unlink(companion_path.c_str());
    return false;
  }
  incbin_stop_point("source-written");
  remove_stale_companions(place, companion);
  return after_source();
}

}  // namespace podwright
