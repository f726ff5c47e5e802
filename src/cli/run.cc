#include "cli/run.h"

#include <csignal>
#include <cstdio>
#include <variant>

#include "cli/command_line.h"
#include "cli/modes.h"
#include "output/output_file.h"

namespace podwright {

int run(int argc, char** argv) {
  // A file-size limit must reach the write-error path, which keeps the
  // previous output, rather than end the process part way through a write.
  std::signal(SIGXFSZ, SIG_IGN);
  const Request request = parse_command_line(argc, argv);
  if (const auto* build = std::get_if<BuildRequest>(&request)) return run_build(*build);
  if (const auto* lint = std::get_if<LintRequest>(&request)) return run_lint(*lint);
  if (const auto* manifest = std::get_if<ManifestRequest>(&request)) return run_manifest(*manifest);
  if (std::holds_alternative<HelpRequest>(request)) {
    // Asked for, so it goes to standard output, checked like a manifest's.
    return write_standard_output(
               [&](std::FILE* out) { print_usage(out, program_name(argc, argv)); })
               ? 0
               : 1;
  }
  if (std::holds_alternative<VersionRequest>(request)) {
    return write_standard_output(print_version) ? 0 : 1;
  }
  // What was wrong, then the forms that would be right.
  std::fputs(mistake_line(request).c_str(), stderr);
  print_usage(stderr, program_name(argc, argv));
  return 1;
}

}  // namespace podwright
