// The command forms of podwright and the usage text for every other
// command line. Option words count only as the first argument, compared
// whole and case-sensitively; every other argument is a path, used unchanged.
#pragma once

namespace podwright {

enum class Mode {
  kUsage,
  kBuild,             // <dir> <output.c>
  kLint,              // --lint <dir>
  kManifestToStdout,  // --manifest <dir>  (and any four or more arguments)
  kManifestToFile,    // --manifest <dir> <out.md>
};

struct Command {
  Mode mode = Mode::kUsage;
  const char* directory = nullptr;
  const char* output = nullptr;  // build and manifest-to-file only
};

Command parse_command_line(int argc, char** argv);

// The program name, or "podwright" when the argument vector is empty or
// names the program with an empty string.
const char* program_name(int argc, char** argv);

void print_usage(const char* program);

}  // namespace podwright
