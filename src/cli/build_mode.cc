#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "cli/modes.h"
#include "cli/timestamp.h"
#include "depfile/dependency_file.h"
#include "depfile/walk_inputs.h"
#include "incbin/folder_lock.h"
#include "incbin/incbin_output.h"
#include "output/output_file.h"
#include "output/stamp.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/output_guard.h"
#include "tree/source_tree.h"
#include "tree/tree_walk.h"

namespace podwright {
namespace {

bool is_incbin(const BuildRequest& command) { return command.arena.kind == ArenaKind::kIncbin; }

// The refusals made before anything is written: outputs that cannot be
// named in a dependency file, that are one another, or that lie in the tree.
bool outputs_allowed(const BuildRequest& command, const SourceTree& tree) {
  const char* const output_path = command.output;
  if (command.depfile != nullptr && !dependency_file_usable(tree, command.depfile, output_path)) {
    return false;
  }
  if (command.stamp != nullptr &&
      !stamp_usable(tree, command.stamp, command.depfile, output_path)) {
    return false;
  }
  return !is_incbin(command) || incbin_output_allowed(tree, output_path);
}

// Options count only as the first argument, so `podwright caps --lint`
// builds into a file named --lint: say so, and build it all the same.
void warn_of_option_like_output(const char* output_path) {
  if (output_path[0] == '-') {
    print_warning("the output file '%s' begins with '-': options come first (podwright --help)",
                  Shown(output_path).c_str());
  }
}

// The walk's capsules into a table of their own. The incbin form's go to
// `spool` (which outlives the table) when it could be made, else they are
// held in memory; the C forms read each capsule again as they write it, so
// that memory stays flat. Null, after printing why the scan failed, when
// there is no memory for the table: allocated once the scan has begun, it
// fails as a walk that runs out of memory does.
std::unique_ptr<CapsuleTable> capsule_table(const BuildRequest& command, const SourceTree& tree,
                                            ArenaSpool& spool) {
  std::unique_ptr<CapsuleTable> table(new (std::nothrow) CapsuleTable);
  if (!table) {
    print_no_memory_to_walk(tree);
    print_error("directory scan failed");
    return nullptr;
  }
  if (spool.in_use()) table->arena_sink = &spool;
  if (!is_incbin(command)) table->payload_held = PayloadHeld::kReadAgain;
  return table;
}

// Walks the tree into `table`, noting what it read in `walked`, then looks
// at the file the output replaces. Prints why and returns false when the
// build must stop.
bool collect_capsules(const BuildRequest& command, const SourceTree& tree, CapsuleTable& table,
                      WalkInputs& walked, ProgressLines progress) {
  CapsuleCollector collector(tree, table, walked, progress);
  if (walk(tree, collector) != 0 ||
      refuse_unwalked_tree_file(tree, output_target(command.output).c_str()) != 0) {
    print_error("directory scan failed");
    return false;
  }
  if (table.capsule_count == 0) print_warning("no files found in %s", Shown(tree.base_dir).c_str());
  progress.print_progress("podwright: %d capsule(s) collected\n", table.capsule_count);
  return true;
}

// The dependency file, the output (the incbin form's two files) and the
// stamp, in that order. Prints any error and returns false.
bool write_outputs(const BuildRequest& command, const CapsuleTable& table, const WalkInputs& walked,
                   ArenaSpool& spool, const TimestampSource& timestamps,
                   const struct timespec& started) {
  const char* const output_path = command.output;
  const bool incbin = is_incbin(command);
  // Runs that write into one folder take turns from the dependency file to
  // the output, so that both come from one run: overlapping runs on two
  // trees would otherwise leave one run's list beside the other's source,
  // and make would trust that source while the files it holds change. The
  // incbin form takes the same lock for all of its steps.
  std::optional<FolderLock> turn;
  if (!incbin && command.depfile != nullptr) turn.emplace(folder_of_file(output_path));
  ArenaForm form = command.arena;
  // The incbin form's companion comes first: the source names it.
  std::optional<IncbinFinish> finish;
  if (incbin) {
    finish.emplace(output_path, spool, form);
    if (!finish->write_companion(table)) return false;
    form = finish->source_form();
  }
  if (!write_dependency_file_first(
          command.depfile, command.stamp != nullptr ? command.stamp : output_path, walked)) {
    return false;
  }
  // Without SOURCE_DATE_EPOCH only the time of the run would differ.
  OutputFile output(output_path,
                    KeepUnchanged{timestamps.fixed ? std::string_view() : kCapsuleSourceTimeLine});
  if (command.stamp != nullptr) output.date_written(started);
  const std::string timestamp = generation_timestamp(timestamps);
  // Dated under the same lock: a run that dated the stamp after another
  // run's output went in would vouch for files it did not read.
  const auto stamp = [&] { return command.stamp == nullptr || date_stamp(command.stamp, started); };
  try {
    const bool written = output.write([&](std::FILE* out) {
      // The writer buffers in large blocks itself; a second copy through the
      // stream's small buffer would only split each block into more writes.
      std::setvbuf(out, nullptr, _IONBF, 0);
      generate_output(out, table, timestamp, form);
    });
    if (written && finish) finish->source_written();
    return written && stamp();
  } catch (const CapsuleChanged&) {
    // Printed where found; the output's destructor drops what was written.
    return false;
  }
}

}  // namespace

int run_build(const BuildRequest& command) {
  // Before anything of the tree is read: see output/stamp.h.
  const struct timespec started = stamp_time_now();
  const ProgressLines progress(!command.quiet);
  const std::optional<TimestampSource> timestamps = timestamp_source_from_environment();
  if (!timestamps) return 1;
  SourceTree tree(command.directory);
  if (!outputs_allowed(command, tree)) return 1;
  tree.excluded_output = exclude_existing_output(command.output, kCapsuleSourceFirstLines);
  ArenaSpool spool;
  if (is_incbin(command)) spool_incbin_arena(command.output, command.arena.alignment, spool);
  warn_of_option_like_output(command.output);
  progress.print_progress("podwright: scanning %s\n", Shown(tree.base_dir).c_str());
  const std::unique_ptr<CapsuleTable> table = capsule_table(command, tree, spool);
  if (!table) return 1;
  WalkInputs walked;
  if (!collect_capsules(command, tree, *table, walked, progress)) return 1;
  if (!write_outputs(command, *table, walked, spool, *timestamps, started)) return 1;
  progress.print_progress("podwright: wrote %s\n", Shown(command.output).c_str());
  return 0;
}

}  // namespace podwright
