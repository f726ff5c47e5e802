#include <cstdio>
#include <optional>
#include <string>

#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "cli/modes.h"
#include "cli/timestamp.h"
#include "incbin/folder_lock.h"
#include "incbin/incbin_output.h"
#include "output/dependency_file.h"
#include "output/output_file.h"
#include "output/stamp.h"
#include "text/display_form.h"
#include "text/message.h"
#include "tree/source_tree.h"

namespace podwright {

int run_build(const Command& command) {
  // Before anything of the tree is read: see output/stamp.h.
  const struct timespec started = stamp_time_now();
  set_progress_lines(!command.quiet);
  auto timestamps = timestamp_source_from_environment();
  if (!timestamps) return 1;
  record_base_dir(command.directory);
  const char* output_path = command.output;
  if (command.depfile != nullptr && !dependency_file_usable(command.depfile, output_path)) return 1;
  if (command.stamp != nullptr && !stamp_usable(command.stamp, command.depfile, output_path)) {
    return 1;
  }
  const bool incbin = command.mode == Mode::kBuildIncbinArena;
  if (incbin && !incbin_output_allowed(output_path)) return 1;
  exclude_existing_output(output_path, kCapsuleSourceFirstLines);
  ArenaSpool spool;
  // The walk's collection must not outlive the spool it writes to.
  struct Detach {
    ~Detach() { collect_arena_into(nullptr); }
  } detach;
  if (incbin) spool_incbin_arena(output_path, command.alignment, spool);
  // The C forms read each capsule again as they write it, so that memory
  // stays flat; the incbin form holds the bytes its spool could not take.
  if (!incbin) hold_payload(PayloadHeld::kReadAgain);

  // Options count only as the first argument, so `podwright caps --lint`
  // builds into a file named --lint: say so, and build it all the same.
  if (output_path[0] == '-') {
    print_warning("the output file '%s' begins with '-': options come first (podwright --help)",
                  Shown(output_path).c_str());
  }
  print_progress("podwright: scanning %s\n", Shown(base_dir).c_str());
  if (walk_tree(process_file) != 0 || refuse_unwalked_tree_file(output_target(output_path).c_str(),
                                                                kCapsuleSourceFirstLines) != 0) {
    print_error("directory scan failed");
    return 1;
  }
  if (capsule_count == 0) print_warning("no files found in %s", Shown(base_dir).c_str());
  print_progress("podwright: %d capsule(s) collected\n", capsule_count);

  const auto dependency_file = [&] {
    return write_dependency_file_first(command.depfile,
                                       command.stamp != nullptr ? command.stamp : output_path);
  };
  // Runs that write into one folder take turns from the dependency file to
  // the output, so that both come from one run: overlapping runs on two
  // trees would otherwise leave one run's list beside the other's source,
  // and make would trust that source while the files it holds change. The
  // incbin form takes the same lock for all of its steps.
  std::optional<FolderLock> turn;
  if (!incbin && command.depfile != nullptr) turn.emplace(folder_of_file(output_path));
  ArenaForm form =
      command.mode == Mode::kBuildStringArena ? ArenaForm::kString : ArenaForm::kByteList;
  form.alignment = command.alignment;
  if (command.arena_section != nullptr) form.section = command.arena_section;
  // The incbin form's companion comes first: the source names it.
  std::optional<IncbinFinish> finish;
  if (incbin) {
    finish.emplace(output_path, spool, form);
    if (!finish->write_companion()) return 1;
    form = finish->source_form();
  }
  if (!dependency_file()) return 1;
  // Without SOURCE_DATE_EPOCH only the time of the run would differ.
  OutputFile output(output_path,
                    KeepUnchanged{timestamps->fixed ? std::string_view() : kCapsuleSourceTimeLine});
  if (command.stamp != nullptr) output.date_written(started);
  const std::string timestamp = generation_timestamp(*timestamps);
  // Dated under the same lock: a run that dated the stamp after another
  // run's output went in would vouch for files it did not read.
  const auto stamp = [&] { return command.stamp == nullptr || date_stamp(command.stamp, started); };
  bool written = false;
  try {
    written = output.write([&](std::FILE* out) {
      // The writer buffers in large blocks itself; a second copy through the
      // stream's small buffer would only split each block into more writes.
      std::setvbuf(out, nullptr, _IONBF, 0);
      generate_output(out, timestamp, form);
    });
    if (written && finish) finish->source_written();
    written = written && stamp();
  } catch (const CapsuleChanged&) {
    // Printed where found; the output's destructor drops what was written.
    return 1;
  }
  if (!written) return 1;
  print_progress("podwright: wrote %s\n", Shown(output_path).c_str());
  release_capsules();
  return 0;
}

}  // namespace podwright
