#include <cstdio>
#include <memory>
#include <new>
#include <optional>

#include "cli/modes.h"
#include "cli/timestamp.h"
#include "depfile/dependency_file.h"
#include "depfile/walk_inputs.h"
#include "incbin/folder_lock.h"
#include "manifest/manifest_collect.h"
#include "manifest/manifest_report.h"
#include "output/output_file.h"
#include "output/stamp.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/output_guard.h"
#include "tree/source_tree.h"
#include "tree/tree_walk.h"

namespace podwright {
namespace {

// Walks the tree into a table of its own, noting what it read in `walked`,
// then looks at the file the report replaces. Null, after printing why,
// when the run must stop. The table is allocated once the walk is due, so
// that without memory for it the scan fails as a walk out of memory does.
std::unique_ptr<ManifestTable> collect_manifest(const ManifestRequest& command,
                                                const SourceTree& tree, WalkInputs& walked) {
  std::unique_ptr<ManifestTable> table(new (std::nothrow) ManifestTable);
  if (!table) {
    print_no_memory_to_walk(tree);
    print_error("directory scan failed");
    return nullptr;
  }
  ManifestCollector collector(tree, *table, walked);
  if (walk(tree, collector) != 0 ||
      (command.output != nullptr &&
       refuse_unwalked_tree_file(tree, output_target(command.output).c_str()) != 0)) {
    print_error("directory scan failed");
    return nullptr;
  }
  return table;
}

}  // namespace

int run_manifest(const ManifestRequest& command) {
  // Before anything of the tree is read: see output/stamp.h.
  const struct timespec started = stamp_time_now();
  const ProgressLines progress(!command.quiet);
  // The form is kept as it always was, but whoever typed it most likely
  // meant a file and would otherwise find none.
  if (command.unused != nullptr) {
    print_warning(
        "'%s' and the arguments after it are not used; the report goes to standard output",
        Shown(command.unused).c_str());
  }
  std::optional<TimestampSource> clock = timestamp_source_from_environment();
  if (!clock) return 1;
  SourceTree tree(command.directory);
  if (command.depfile != nullptr &&
      !dependency_file_usable(tree, command.depfile, command.output)) {
    return 1;
  }
  if (command.stamp != nullptr &&
      !stamp_usable(tree, command.stamp, command.depfile, command.output)) {
    return 1;
  }
  if (command.output != nullptr)
    tree.excluded_output = exclude_existing_output(command.output, kManifestFirstLine);
  WalkInputs walked;
  const std::unique_ptr<ManifestTable> table = collect_manifest(command, tree, walked);
  if (!table) return 1;
  if (command.output == nullptr) {
    const std::string timestamp = generation_timestamp(*clock);
    return write_standard_output([&](std::FILE* out) { generate_manifest(out, *table, timestamp); })
               ? 0
               : 1;
  }
  // The dependency file, the manifest and the stamp come from one run:
  // runs writing into one folder take turns (see build_mode.cc).
  std::optional<FolderLock> turn;
  if (command.depfile != nullptr) turn.emplace(folder_of_file(command.output));
  if (!write_dependency_file_first(
          command.depfile, command.stamp != nullptr ? command.stamp : command.output, walked)) {
    return 1;
  }
  // Without SOURCE_DATE_EPOCH only the time of the run would differ.
  OutputFile file(command.output,
                  KeepUnchanged{clock->fixed ? std::string_view() : kManifestTimeLine});
  if (command.stamp != nullptr) file.date_written(started);
  const std::string timestamp = generation_timestamp(*clock);
  const bool written = file.write([&](std::FILE* out) {
    // The report is buffered in large pieces already (see build_mode.cc).
    std::setvbuf(out, nullptr, _IONBF, 0);
    generate_manifest(out, *table, timestamp);
  });
  if (!written) return 1;
  if (command.stamp != nullptr && !date_stamp(command.stamp, started)) return 1;
  progress.print_progress("podwright: manifest written to %s  (%d capsule(s))\n",
                          Shown(command.output).c_str(), table->manifest_count);
  return 0;
}

}  // namespace podwright
