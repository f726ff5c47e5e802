#include "cli/run.h"

#include <csignal>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/modes.h"
#include "output/output_file.h"

namespace podwright {

int run(int argc, char** argv) {
  // A file-size limit must reach the write-error path, which keeps the
  // previous output, rather than end the process part way through a write.
  std::signal(SIGXFSZ, SIG_IGN);
  Command command = parse_command_line(argc, argv);
  switch (command.mode) {
    case Mode::kBuild:
    case Mode::kBuildStringArena:
    case Mode::kBuildIncbinArena:
      return run_build(command);
    case Mode::kLint:
      return run_lint(command);
    case Mode::kManifestToStdout:
    case Mode::kManifestToFile:
      return run_manifest(command);
    case Mode::kHelp:
      // Asked for, so it goes to standard output, checked like a manifest's.
      return write_standard_output(
                 [&](std::FILE* out) { print_usage(out, program_name(argc, argv)); })
                 ? 0
                 : 1;
    case Mode::kVersion:
      return write_standard_output(print_version) ? 0 : 1;
    case Mode::kUsage:
      break;
  }
  // What was wrong, then the forms that would be right.
  std::fputs(mistake_line(command).c_str(), stderr);
  print_usage(stderr, program_name(argc, argv));
  return 1;
}

}  // namespace podwright
