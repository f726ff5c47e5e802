#include <cerrno>
#include <cstdio>
#include <new>

#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "cli/dependency_file.h"
#include "cli/modes.h"
#include "cli/output_file.h"
#include "cli/timestamp.h"
#include "text/display_form.h"
#include "tree/source_tree.h"

namespace podwright {

int run_build(const Command& command) {
  auto timestamps = timestamp_source_from_environment();
  if (!timestamps) return 1;
  record_base_dir(command.directory);
  const char* output_path = command.output;
  if (command.depfile != nullptr && !dependency_file_usable(command.depfile, output_path)) return 1;
  exclude_existing_output(output_path);

  std::fprintf(stderr, "podwright: scanning %s\n", Shown(base_dir).c_str());
  if (walk_tree(process_file) != 0) {
    std::fprintf(stderr, "podwright: ERROR: directory scan failed\n");
    return 1;
  }
  if (capsule_count == 0)
    std::fprintf(stderr, "podwright: WARNING: no files found in %s\n", Shown(base_dir).c_str());
  std::fprintf(stderr, "podwright: %d capsule(s) collected\n", capsule_count);

  // Without SOURCE_DATE_EPOCH only the time of the run would differ.
  OutputFile output(output_path,
                    KeepUnchanged{timestamps->fixed ? std::string_view() : kCapsuleSourceTimeLine});
  if (!output.open()) return 1;
  // The writer buffers in large blocks itself; a second copy through the
  // stream's small buffer would only split each block into more writes.
  std::setvbuf(output.stream(), nullptr, _IONBF, 0);
  try {
    generate_output(
        output.stream(), generation_timestamp(*timestamps),
        command.mode == Mode::kBuildStringArena ? ArenaForm::kString : ArenaForm::kByteList);
  } catch (const std::bad_alloc&) {
    // The writer's own buffer: the text cannot be written whole.
    output.fail(ENOMEM);
    return 1;
  }
  if (!output.commit()) return 1;
  std::fprintf(stderr, "podwright: wrote %s\n", Shown(output_path).c_str());
  release_capsules();
  if (command.depfile != nullptr && !write_dependency_file(command.depfile, output_path)) return 1;
  return 0;
}

}  // namespace podwright
