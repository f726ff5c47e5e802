#include "cli/run.h"

#include <csignal>

#include "cli/command_line.h"
#include "cli/modes.h"

namespace podwright {

int run(int argc, char** argv) {
  // A file-size limit must reach the write-error path, which keeps the
  // previous output, rather than end the process part way through a write.
  std::signal(SIGXFSZ, SIG_IGN);
  Command command = parse_command_line(argc, argv);
  switch (command.mode) {
    case Mode::kBuild:
      return run_build(command);
    case Mode::kLint:
      return run_lint(command);
    case Mode::kManifestToStdout:
    case Mode::kManifestToFile:
      return run_manifest(command);
    case Mode::kUsage:
      break;
  }
  print_usage(program_name(argc, argv));
  return 1;
}

}  // namespace podwright
