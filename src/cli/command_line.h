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
//
// The parser hands each mode one request, its options read and checked
// once: nothing downstream looks at the command line again.
#pragma once

#include <cstdio>
#include <string>
#include <variant>

#include "capsules/arena_form.h"

namespace podwright {

// Why a command line matched no form. `reason` may hold one "%s", where
// `argument` goes.
struct Mistake {
  const char* reason = nullptr;  // nullptr: none to tell (no arguments)
  const char* argument = nullptr;
  const char* detail = nullptr;  // text after the reason, with no argument in it
};

// <dir> <output.c>, --string-arena <dir> <output.c>, --incbin-arena <dir> <output.c>
struct BuildRequest {
  const char* directory = nullptr;
  const char* output = nullptr;
  ArenaForm arena = {};           // the form's spelling, --align <n> and --arena-section <name>
  const char* depfile = nullptr;  // --depfile <file>, when given
  const char* stamp = nullptr;    // --stamp <file>, when given (only with --depfile)
  bool quiet = false;             // --quiet: warnings and errors only
};

// --lint <dir>
struct LintRequest {
  const char* directory = nullptr;
};

// --manifest <dir>, --manifest <dir> <out.md>, and --manifest with four or
// more arguments, which writes to standard output too.
struct ManifestRequest {
  const char* directory = nullptr;
  const char* output = nullptr;   // nullptr: the report goes to standard output
  const char* unused = nullptr;   // --manifest <dir> <x> <y> ...: <x>, which is not used
  const char* depfile = nullptr;  // these three as in BuildRequest, with an output only
  const char* stamp = nullptr;
  bool quiet = false;
};

struct HelpRequest {};     // --help
struct VersionRequest {};  // --version

// Any other command line: the usage, after the line that says why.
struct UsageRequest {
  Mistake mistake;
};

using Request = std::variant<UsageRequest, BuildRequest, LintRequest, ManifestRequest, HelpRequest,
                             VersionRequest>;

// The request points into `argv`, which the caller keeps while it reads it.
Request parse_command_line(int argc, char** argv);

// "podwright: ERROR: <reason>" and a line feed, the line that goes before the
// usage text on standard error; empty when the request is no usage request
// or has no mistake.
std::string mistake_line(const Request& request);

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
