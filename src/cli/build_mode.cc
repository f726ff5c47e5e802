#include <cstdio>

#include "build/capsule_collect.h"
#include "build/capsule_source.h"
#include "cli/modes.h"
#include "cli/output_file.h"
#include "cli/timestamp.h"
#include "tree/source_tree.h"

namespace podwright {

int run_build(const Command& command) {
  auto timestamps = timestamp_source_from_environment();
  if (!timestamps) return 1;
  record_base_dir(command.directory);
  const char* output_path = command.output;
  exclude_existing_output(output_path);

  std::fprintf(stderr, "podwright: scanning %s\n", base_dir);
  if (walk_tree(process_file) != 0) {
    std::fprintf(stderr, "podwright: ERROR: directory scan failed\n");
    return 1;
  }
  if (capsule_count == 0)
    std::fprintf(stderr, "podwright: WARNING: no files found in %s\n", base_dir);
  std::fprintf(stderr, "podwright: %d capsule(s) collected\n", capsule_count);

  std::FILE* output = create_output(output_path);
  if (output == nullptr) return 1;
  // The writer buffers in large blocks itself; a second copy through the
  // stream's small buffer would only split each block into more writes.
  std::setvbuf(output, nullptr, _IONBF, 0);
  generate_output(output, generation_timestamp(*timestamps));
  if (!finish_output(output, output_path)) return 1;
  std::fprintf(stderr, "podwright: wrote %s\n", output_path);
  release_capsules();
  return 0;
}

}  // namespace podwright
