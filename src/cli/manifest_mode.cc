#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "cli/modes.h"
#include "cli/output_file.h"
#include "cli/timestamp.h"
#include "manifest/manifest_collect.h"
#include "manifest/manifest_report.h"
#include "tree/source_tree.h"

namespace podwright {

int run_manifest(const Command& command) {
  std::optional<TimestampSource> clock = timestamp_source_from_environment();
  if (!clock) return 1;
  record_base_dir(command.directory);
  // A report written inside the tree under a block-file name would otherwise
  // list itself on every rerun.
  struct stat existing;
  if (command.mode == Mode::kManifestToFile && stat(command.output, &existing) == 0)
    exclude_from_manifest(existing.st_dev, existing.st_ino);
  if (walk_tree(manifest_file) != 0) {
    std::fprintf(stderr, "podwright: ERROR: directory scan failed\n");
    return 1;
  }
  if (command.mode != Mode::kManifestToFile) {
    generate_manifest(stdout, generation_timestamp(*clock));
    return finish_stdout() ? 0 : 1;
  }
  std::FILE* file = create_output(command.output);
  if (file == nullptr) return 1;
  generate_manifest(file, generation_timestamp(*clock));
  if (!finish_output(file, command.output)) return 1;
  std::fprintf(stderr, "podwright: manifest written to %s  (%d capsule(s))\n", command.output,
               manifest_count);
  return 0;
}

}  // namespace podwright
