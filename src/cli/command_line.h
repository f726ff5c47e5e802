// The command forms of podwright and the usage text for every other
// command line. Option words count only as the first argument, compared
// whole and case-sensitively; every other argument is a path, used unchanged.
// "--help" and "--version" are options only when they stand alone, so
// `podwright --help out.c` still builds a tree named --help.
// "--depfile <file>", "--stamp <file>" and "--quiet" go before a form that
// writes an output file, and "--align <n>" and "--arena-section <name>"
// before a form that writes a capsule source. With three or more arguments
// and one of these words first, words are read in pairs (an option word,
// then its value, whatever it is; "--quiet" alone, as it takes none) up to
// the first word that is none of them, which starts the form;
// a command line of exactly two arguments is the build form whatever its
// words.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace podwright {

enum class Mode {
  kUsage,
  kBuild,             // <dir> <output.c>
  kBuildStringArena,  // --string-arena <dir> <output.c>
  kBuildIncbinArena,  // --incbin-arena <dir> <output.c>
  kLint,              // --lint <dir>
  kManifestToStdout,  // --manifest <dir>  (and any four or more arguments)
  kManifestToFile,    // --manifest <dir> <out.md>
  kHelp,              // --help
  kVersion,           // --version
};

// Why a command line matched no form. `reason` may hold one "%s", where
// `argument` goes.
struct Mistake {
  const char* reason = nullptr;  // nullptr: none to tell (a form, or no arguments)
  const char* argument = nullptr;
  const char* detail = nullptr;  // text after the reason, with no argument in it
};

struct Command {
  Mode mode = Mode::kUsage;
  const char* directory = nullptr;      // the three run modes only
  const char* output = nullptr;         // build and manifest-to-file only
  const char* depfile = nullptr;        // --depfile <file>, when given
  std::uint32_t alignment = 1;          // --align <n>; 1 packs the capsules
  const char* arena_section = nullptr;  // --arena-section <name>, when given
  const char* stamp = nullptr;          // --stamp <file>, when given (only with --depfile)
  bool quiet = false;                   // --quiet: warnings and errors only
  const char* unused = nullptr;         // --manifest <dir> <x> <y> ...: <x>, which is not used
  Mistake mistake;                      // the usage only
};

Command parse_command_line(int argc, char** argv);

// "podwright: ERROR: <reason>" and a line feed, the line that goes before the
// usage text on standard error; empty when the command has no mistake.
std::string mistake_line(const Command& command);

// The program name, or "podwright" when the argument vector is empty or
// names the program with an empty string.
const char* program_name(int argc, char** argv);

// The usage text goes to standard error for a command line outside the
// forms, and to standard output when asked for with --help. `program` is
// shown in its display form (see text/display_form.h).
void print_usage(std::FILE* stream, const char* program);

// "podwright <version>" and a line feed, the version the build and the
// package carry.
void print_version(std::FILE* stream);

}  // namespace podwright
