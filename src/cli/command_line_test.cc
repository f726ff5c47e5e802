/*
 * Checks parse_command_line against tables of argument lists, comparing one flattened view of each
 * request with the mode, paths, options and mistake line the row expects. Each row's words get the
 * program name put in front and become a null-terminated char* vector, as main receives them.
 * flattened copies whichever request alternative came back into a Command and adds the mistake
 * line. Three tables cover the forms by count and first word, the --align and --arena-section
 * options, and --stamp and --quiet. One more test passes an empty argument vector.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "expected_text.h"

namespace podwright {
namespace {

// Which form a request is, so that the tables below name each as one word.
enum class Mode {
  // The default mode of Command, so a UsageRequest, which flattened copies nothing from, reads as
  // this mode.
  kUsage,
  kBuild,
  // The two arena spellings are their own modes so that a row names the capsule-source form in one
  // word, without comparing the whole ArenaForm.
  kBuildStringArena,
  kBuildIncbinArena,
  kLint,
  // Whether the manifest has an output decides between this mode and the next, so a row with spare
  // words after the file name shows as going to standard output.
  kManifestToStdout,
  kManifestToFile,
  kHelp,
  kVersion,
};

// A request's fields side by side, whichever mode it is for.
struct Command {
  Mode mode = Mode::kUsage;
  const char* directory = nullptr;
  const char* output = nullptr;
  const char* depfile = nullptr;
  // Stays 1 for every request that is not a build, so rows of any mode that give no --align expect
  // 1, and usage rows are checked against it too.
  std::uint32_t alignment = 1;
  // Null when the build's section is empty, so a row that gives no --arena-section can expect
  // nullptr through expect_path.
  const char* arena_section = nullptr;
  const char* stamp = nullptr;
  bool quiet = false;
  std::string mistake;  // mistake_line of the request
};

// Maps the arena kind onto the mode names above; kByteList breaks out to the final return, which
// also catches any value outside the listed enumerators, giving the plain build mode.
Mode mode_of_build(ArenaKind kind) {
  switch (kind) {
    case ArenaKind::kString:
      return Mode::kBuildStringArena;
    case ArenaKind::kIncbin:
      return Mode::kBuildIncbinArena;
    case ArenaKind::kByteList:
      break;
  }
  return Mode::kBuild;
}

// Copies only the alternative the variant holds, and every field it does not touch keeps Command's
// default. A LintRequest therefore flattens with null output and depfile, which the tables expect
// as nullptr. Help and version requests carry no fields, so only their mode is set.
Command flattened(const Request& request) {
  Command command;
  if (const auto* build = std::get_if<BuildRequest>(&request)) {
    command.mode = mode_of_build(build->arena.kind);
    command.directory = build->directory;
    command.output = build->output;
    command.depfile = build->depfile;
    command.alignment = build->arena.alignment;
    command.stamp = build->stamp;
    command.quiet = build->quiet;
    // An empty section becomes nullptr here rather than a pointer to empty text, matching rows
    // that leave the section out.
    if (!build->arena.section.empty()) command.arena_section = build->arena.section.data();
  } else if (const auto* lint = std::get_if<LintRequest>(&request)) {
    command.mode = Mode::kLint;
    command.directory = lint->directory;
  } else if (const auto* manifest = std::get_if<ManifestRequest>(&request)) {
    // For example {"--manifest", "caps", "out.md", "x"} yields a request with no output, so it
    // flattens to kManifestToStdout, as its row expects.
    command.mode = manifest->output != nullptr ? Mode::kManifestToFile : Mode::kManifestToStdout;
    command.directory = manifest->directory;
    command.output = manifest->output;
    command.depfile = manifest->depfile;
    command.stamp = manifest->stamp;
    command.quiet = manifest->quiet;
  } else if (std::holds_alternative<HelpRequest>(request)) {
    command.mode = Mode::kHelp;
  } else if (std::holds_alternative<VersionRequest>(request)) {
    command.mode = Mode::kVersion;
  }
  // Computed for every request, whichever mode; the header gives empty text for anything but a
  // usage request with a mistake, so rows that match a form expect "".
  command.mistake = mistake_line(request);
  return command;
}

// Directory and output come positionally in each row, while depfile and error default, so most
// matching forms are written with four fields.
struct FormCase {
  std::vector<std::string> args;  // after the program name
  Mode mode;
  const char* directory;  // nullptr when the form takes none
  const char* output;
  const char* depfile = nullptr;
  std::string error = "";  // the line before the usage, for the usage only
};

// A command line that gets the usage, and the line that says why.
FormCase wrong(std::vector<std::string> args, std::string error) {
  // A usage request fills none of the paths, so a wrong row expects null directory, output and
  // depfile alongside its reason.
  return {std::move(args), Mode::kUsage, nullptr, nullptr, nullptr, std::move(error)};
}

// Every form, the option words out of their place, and the lengths on either
// side of each form, so that a row of the table that matches one argument too
// many or too few shows here. Built when the test runs, since the reasons
// come from the shared vocabulary.
std::vector<FormCase> form_cases() {
  using namespace testing;
  using podwright::Mode;
  // Traces of the two-argument rule: {"--string-arena", "caps"} has exactly two words, so it is
  // the build form with directory "--string-arena" and output "caps". In {"--lint", "--manifest"}
  // only the first word is an option word, so "--manifest" is lint's directory. {"--depfile",
  // "d.d", "caps", "out.c"} reads the pair and then the build form, giving depfile "d.d".
  // {"--depfile", "d.d", "./--lint", "out.c"} builds, because "./--lint" is not an option word
  // compared whole.
  return {
      wrong({}, ""),
      wrong({"caps"}, directory_needs_output()),
      {{"caps", "out.c"}, Mode::kBuild, "caps", "out.c"},
      wrong({"caps", "out.c", "x"}, too_many_arguments()),
      wrong({"caps", "a", "b", "c"}, too_many_arguments()),
      {{"-", "-"}, Mode::kBuild, "-", "-"},
      wrong({"--lint"}, lint_takes_one_directory()),
      {{"--lint", "caps"}, Mode::kLint, "caps", nullptr},
      wrong({"--lint", "caps", "x"}, lint_takes_one_directory()),
      wrong({"--lint", "caps", "a", "b"}, lint_takes_one_directory()),
      {{"--lint", "--manifest"}, Mode::kLint, "--manifest", nullptr},
      wrong({"--manifest"}, manifest_needs_directory()),
      {{"--manifest", "caps"}, Mode::kManifestToStdout, "caps", nullptr},
      {{"--manifest", "caps", "out.md"}, Mode::kManifestToFile, "caps", "out.md"},
      {{"--manifest", "caps", "out.md", "x"}, Mode::kManifestToStdout, "caps", nullptr},
      {{"--manifest", "caps", "a", "b", "c"}, Mode::kManifestToStdout, "caps", nullptr},
      wrong({"--string-arena"}, string_arena_takes_directory_and_output()),
      {{"--string-arena", "caps"}, Mode::kBuild, "--string-arena", "caps"},
      {{"--string-arena", "caps", "out.c"}, Mode::kBuildStringArena, "caps", "out.c"},
      wrong({"--string-arena", "caps", "out.c", "x"}, string_arena_takes_directory_and_output()),
      {{"--lint", "--string-arena"}, Mode::kLint, "--string-arena", nullptr},
      wrong({"--incbin-arena"}, incbin_arena_takes_directory_and_output()),
      {{"--incbin-arena", "caps"}, Mode::kBuild, "--incbin-arena", "caps"},
      {{"--incbin-arena", "caps", "out.c"}, Mode::kBuildIncbinArena, "caps", "out.c"},
      wrong({"--incbin-arena", "caps", "out.c", "x"}, incbin_arena_takes_directory_and_output()),
      wrong({"--String-Arena", "caps", "out.c"}, unknown_option("--String-Arena")),
      {{"--help"}, Mode::kHelp, nullptr, nullptr},
      {{"--help", "x"}, Mode::kBuild, "--help", "x"},
      wrong({"--help", "x", "y"}, takes_no_arguments("--help")),
      {{"--version"}, Mode::kVersion, nullptr, nullptr},
      {{"--version", "x"}, Mode::kBuild, "--version", "x"},
      wrong({"--version", "x", "y"}, takes_no_arguments("--version")),
      {{"caps", "--help"}, Mode::kBuild, "caps", "--help"},
      {{"--lint", "--help"}, Mode::kLint, "--help", nullptr},
      wrong({"-h"}, unknown_option("-h")),
      wrong({"--HELP"}, unknown_option("--HELP")),
      wrong({"--help="}, unknown_option("--help=")),
      wrong({"--versions"}, unknown_option("--versions")),
      wrong({"-V"}, unknown_option("-V")),
      wrong({"--Version"}, unknown_option("--Version")),
      {{"--LINT", "caps"}, Mode::kBuild, "--LINT", "caps"},
      wrong({"--LINT", "caps", "out.c"}, unknown_option("--LINT")),
      {{"--manifest=x", "caps"}, Mode::kBuild, "--manifest=x", "caps"},
      wrong({"--manifest=x", "caps", "out.md"}, unknown_option("--manifest=x")),
      wrong({""}, directory_needs_output()),
      wrong({"-"}, unknown_option("-")),
      wrong({"-x", "a", "b"}, unknown_option("-x")),
      wrong({"--%s%n"}, unknown_option("--%s%n")),
      // --depfile <file> before each form that writes a file, and only there.
      wrong({"--depfile"}, depfile_needs_file_name()),
      {{"--depfile", "x"}, Mode::kBuild, "--depfile", "x"},
      wrong({"--depfile", "d.d", "caps"}, depfile_needs_writing_form()),
      {{"--depfile", "d.d", "caps", "out.c"}, Mode::kBuild, "caps", "out.c", "d.d"},
      // A form with words to spare: the words are what is wrong.
      wrong({"--depfile", "d.d", "caps", "out.c", "x"}, too_many_arguments()),
      wrong({"--depfile", "d.d", "--lint", "caps", "x"}, depfile_needs_writing_form()),
      {{"--depfile", "d.d", "--string-arena", "caps", "out.c"},
       Mode::kBuildStringArena,
       "caps",
       "out.c",
       "d.d"},
      {{"--depfile", "d.d", "--incbin-arena", "caps", "out.c"},
       Mode::kBuildIncbinArena,
       "caps",
       "out.c",
       "d.d"},
      wrong({"--depfile", "d.d", "--incbin-arena", "caps"}, depfile_needs_writing_form()),
      {{"--depfile", "d.d", "--manifest", "caps", "out.md"},
       Mode::kManifestToFile,
       "caps",
       "out.md",
       "d.d"},
      wrong({"--depfile", "d.d", "--manifest", "caps"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--manifest", "caps", "a", "b"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--lint", "caps"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--help"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--version"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--help", "x"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--string-arena", "x"}, depfile_needs_writing_form()),
      wrong({"--depfile", "d.d", "--depfile", "x"}, option_given_twice("--depfile")),
      wrong({"--depfile", "d.d", "--depfile", "e.d", "caps", "out.c"},
            option_given_twice("--depfile")),
      {{"--depfile", "d.d", "./--lint", "out.c"}, Mode::kBuild, "./--lint", "out.c", "d.d"},
      wrong({"--Depfile", "d.d", "caps", "out.c"}, unknown_option("--Depfile")),
      wrong({"caps", "--depfile", "d.d", "out.c"}, too_many_arguments()),
  };
}

// Each word goes in brackets so that empty words or words holding spaces stay visible in a failure
// message; {"caps", ""} prints "podwright [caps] []".
std::string describe(const std::vector<std::string>& args) {
  std::string line = "podwright";
  for (const std::string& arg : args) line += " [" + arg + "]";
  return line;
}

// The command line "podwright" and `words`, as main hands it over. The
// command points into `words`, which the caller keeps while it reads it.
Command parse(std::vector<std::string>& words) {
  // Modifies the caller's vector, which the tests pass as a copy. With the name in front, argc
  // counts it, so {"caps", "out.c"} gives argc 3.
  words.insert(words.begin(), "podwright");
  std::vector<char*> argv;
  // The pointers are taken after the insert, so its reallocation cannot move the strings under
  // them; the vector is not changed again while the request is read.
  for (std::string& word : words) argv.push_back(word.data());
  // argv[argc] is null, as it is for main.
  argv.push_back(nullptr);
  // Request fields point into `words`, so the Command returned is only good while the caller's
  // vector lives unchanged.
  return flattened(parse_command_line(static_cast<int>(words.size()), argv.data()));
}

// Compares by text, not by pointer, since parsed paths point into the copied words rather than
// into the row's own strings. The ASSERT only returns from this helper, so a null where text was
// expected skips the string comparison and the loop goes on to the next row.
void expect_path(const char* actual, const char* expected, const char* what,
                 const std::string& line) {
  if (expected == nullptr) {
    EXPECT_EQ(actual, nullptr) << what << " of " << line;
  } else {
    ASSERT_NE(actual, nullptr) << what << " of " << line;
    EXPECT_STREQ(actual, expected) << what << " of " << line;
  }
}

// Every row is parsed on its own copy of the words, so the row's list stays without the program
// name and describe prints it as typed.
TEST(ParseCommandLine, EachFormByCountAndFirstWord) {
  for (const FormCase& c : form_cases()) {
    const std::string line = describe(c.args);
    std::vector<std::string> words = c.args;
    const Command command = parse(words);
    EXPECT_EQ(command.mode, c.mode) << line;
    expect_path(command.directory, c.directory, "directory", line);
    expect_path(command.output, c.output, "output", line);
    expect_path(command.depfile, c.depfile, "dependency file", line);
    EXPECT_EQ(command.mistake, c.error) << line;
  }
}

// With these defaults an error row needs only its words and reason, expecting the usage mode,
// alignment 1, no section and no depfile.
struct OptionCase {
  std::vector<std::string> args;
  std::string error;  // empty: the form below
  Mode mode = Mode::kUsage;
  std::uint32_t alignment = 1;
  const char* section = nullptr;
  const char* depfile = nullptr;
};

// --align and --arena-section: read in pairs like --depfile, each reason by
// the first check that fails (the value missing, an option twice, a wrong
// alignment, a wrong name, a reserved name, a form that writes no capsule
// source, no form), each check looking from the left.
std::vector<OptionCase> option_cases() {
  using namespace testing;
  using podwright::Mode;
  const Mode build = Mode::kBuild;
  // The rows fix the order of checks. In {"--arena-section", "a b", "--align", "3", "caps",
  // "out.c"} the alignment is reported although the unfit section comes first, because alignment
  // is checked before names. The accepted range also shows here: 1, 8, 16 and 65536 pass, while 0,
  // 3, 016, 131072 and an empty value do not.
  return {
      {{"--align"}, align_needs_value()},
      {{"--arena-section"}, arena_section_needs_value()},
      {{"--align", "16"}, "", build},  // two words: a folder named --align
      {{"--arena-section", "x"}, "", build},
      {{"--align", "16", "caps"}, align_needs_capsule_form()},
      {{"--align", "16", "caps", "out.c"}, "", build, 16},
      {{"--align", "1", "caps", "out.c"}, "", build, 1},
      {{"--align", "65536", "--incbin-arena", "caps", "out.c"}, "", Mode::kBuildIncbinArena, 65536},
      {{"--arena-section", "capsules", "--string-arena", "caps", "out.c"},
       "",
       Mode::kBuildStringArena,
       1,
       "capsules"},
      {{"--depfile", "d.d", "--arena-section", ".init.rodata", "--align", "8", "caps", "out.c"},
       "",
       build,
       8,
       ".init.rodata",
       "d.d"},
      {{"--align", "8", "--depfile", "d.d", "--incbin-arena", "caps", "out.c"},
       "",
       Mode::kBuildIncbinArena,
       8,
       nullptr,
       "d.d"},
      // The word after an option word is its value, whatever it is.
      {{"--align", "--depfile", "caps", "out.c"}, align_not_power_of_two("--depfile")},
      {{"--arena-section", "--align", "caps", "out.c"}, arena_section_unfit_name("--align")},
      // A capsule source form with a word to spare: the word is what is
      // wrong, said as for the form alone.
      {{"--align", "8", "caps", "out.c", "--align"}, too_many_arguments()},
      {{"--align", "64", "caps", "out/x.c", "extra"}, too_many_arguments()},
      {{"--depfile", "d.d", "--arena-section", "x", "caps", "out.c", "a", "b"},
       too_many_arguments()},
      {{"--align", "8", "--string-arena", "caps", "out.c", "x"},
       string_arena_takes_directory_and_output()},
      {{"--arena-section", "x", "--incbin-arena", "caps", "out.c", "x"},
       incbin_arena_takes_directory_and_output()},
      {{"--align", "8", "-x", "caps", "out.c"}, align_needs_capsule_form()},
      {{"--align", "8", "--align"}, align_needs_value()},
      {{"--align", "3", "--arena-section"}, arena_section_needs_value()},
      {{"--depfile", "d.d", "--arena-section"}, arena_section_needs_value()},
      {{"--align", "8", "--align", "8", "caps", "out.c"}, option_given_twice("--align")},
      {{"--align", "3", "--arena-section", "a", "--arena-section", "b", "caps", "out.c"},
       option_given_twice("--arena-section")},
      {{"--arena-section", "a b", "--align", "3", "caps", "out.c"}, align_not_power_of_two("3")},
      {{"--align", "0", "caps", "out.c"}, align_not_power_of_two("0")},
      {{"--align", "016", "caps", "out.c"}, align_not_power_of_two("016")},
      {{"--align", "131072", "caps", "out.c"}, align_not_power_of_two("131072")},
      {{"--align", "", "caps", "out.c"}, align_not_power_of_two("")},
      {{"--align", "8\n", "caps", "out.c"}, align_not_power_of_two("8\n")},
      {{"--arena-section", ".bss", "--align", "8", "--arena-section", "", "caps", "out.c"},
       option_given_twice("--arena-section")},
      {{"--arena-section", "", "caps", "out.c"}, arena_section_unfit_name("")},
      {{"--arena-section", std::string(65, 's'), "caps", "out.c"},
       arena_section_unfit_name(std::string(65, 's'))},
      {{"--arena-section", "a\x1b[2J", "caps", "out.c"}, arena_section_unfit_name("a\x1b[2J")},
      {{"--arena-section", ".data.caps", "caps", "out.c"},
       arena_section_reserved_name(".data.caps", kWritableSection)},
      {{"--arena-section", ".text", "--align", "5", "caps", "out.c"}, align_not_power_of_two("5")},
      {{"--align", "8", "--lint", "caps"}, applies_only_to_capsule_source("--align")},
      {{"--depfile", "d.d", "--arena-section", "x", "--align", "8", "--manifest", "caps", "o.md"},
       applies_only_to_capsule_source("--arena-section")},
      {{"--align", "8", "--help"}, applies_only_to_capsule_source("--align")},
      {{"--align", "8", "--version", "x", "y"}, applies_only_to_capsule_source("--align")},
      {{"--align", "8", "--help", "x"}, applies_only_to_capsule_source("--align")},
      {{"--align", "8", "--incbin-arena", "x"}, align_needs_capsule_form()},
      {{"--align", "8", "--string-arena", "caps"}, align_needs_capsule_form()},
      {{"--depfile", "d.d", "--arena-section", "x", "--align", "8"},
       arena_section_needs_capsule_form()},
      {{"--depfile", "d.d", "--lint", "caps"}, depfile_needs_writing_form()},
      {{"--Align", "8", "caps", "out.c"}, unknown_option("--Align")},
      {{"--align=8", "caps", "out.c"}, unknown_option("--align=8")},
      {{"caps", "--align", "8", "out.c"}, too_many_arguments()},
  };
}

// Alignment is compared for failing rows as well, so a command line that gets the usage must
// flatten to alignment 1.
TEST(ParseCommandLine, AlignAndArenaSectionBeforeACapsuleSourceForm) {
  for (const OptionCase& c : option_cases()) {
    const std::string line = describe(c.args);
    std::vector<std::string> words = c.args;
    const Command command = parse(words);
    EXPECT_EQ(command.mistake, c.error) << line;
    EXPECT_EQ(command.mode, c.mode) << line;
    EXPECT_EQ(command.alignment, c.alignment) << line;
    expect_path(command.arena_section, c.section, "arena section", line);
    expect_path(command.depfile, c.depfile, "dependency file", line);
  }
}

struct StampCase {
  std::vector<std::string> args;
  std::string error;  // empty: the form below
  podwright::Mode mode = podwright::Mode::kUsage;
  const char* stamp = nullptr;
  bool quiet = false;
  const char* output = nullptr;
};

// --stamp takes a value and needs --depfile; --quiet takes none. Both go
// before any form that writes a file, in any order with the other options.
std::vector<StampCase> stamp_cases() {
  using namespace testing;
  const podwright::Mode build = podwright::Mode::kBuild;
  // Traces of --quiet taking no value: in {"--quiet", "--stamp", "caps", "out.c"} the word after
  // --quiet is read as an option word, so --stamp takes "caps" and "out.c" starts the form, and
  // the stamp without --depfile is what fails. {"--quiet", "out.c"} has exactly two words, so it
  // builds a folder named --quiet with quiet left false.
  return {
      {{"--depfile", "d.d", "--stamp", "s", "caps", "out.c"}, "", build, "s", false, "out.c"},
      {{"--stamp", "s", "--depfile", "d.d", "caps", "out.c"}, "", build, "s", false, "out.c"},
      {{"--quiet", "--depfile", "d.d", "--stamp", "s", "--incbin-arena", "c", "o.c"},
       "",
       podwright::Mode::kBuildIncbinArena,
       "s",
       true,
       "o.c"},
      {{"--depfile", "d.d", "--quiet", "--stamp", "s", "--manifest", "c", "o.md"},
       "",
       podwright::Mode::kManifestToFile,
       "s",
       true,
       "o.md"},
      {{"--quiet", "caps", "out.c"}, "", build, nullptr, true, "out.c"},
      {{"--align", "8", "--quiet", "--string-arena", "caps", "out.c"},
       "",
       podwright::Mode::kBuildStringArena,
       nullptr,
       true,
       "out.c"},
      // The word after --quiet is the form's, not its value.
      {{"--quiet", "--stamp", "caps", "out.c"}, stamp_needs_depfile()},
      {{"--quiet", "out.c"}, "", build, nullptr, false, "out.c"},  // two words: a folder
      {{"--stamp", "s", "caps", "out.c"}, stamp_needs_depfile()},
      {{"--depfile", "d.d", "--stamp"}, stamp_needs_file_name()},
      // The first option given names what is missing.
      {{"--depfile", "d.d", "--stamp", "s"}, depfile_needs_writing_form()},
      {{"--stamp", "s", "--depfile", "d.d", "--lint", "caps"}, stamp_needs_writing_form()},
      {{"--depfile", "d.d", "--stamp", "s", "--manifest", "caps"}, depfile_needs_writing_form()},
      {{"--quiet", "--lint", "caps"}, quiet_needs_writing_form()},
      {{"--quiet", "--manifest", "caps"}, quiet_needs_writing_form()},
      {{"--quiet", "--quiet", "caps", "out.c"}, option_given_twice("--quiet")},
      {{"--depfile", "d.d", "--stamp", "a", "--stamp", "b", "caps", "out.c"},
       option_given_twice("--stamp")},
      {{"caps", "out.c", "--quiet"}, too_many_arguments()},
      {{"--Quiet", "caps", "out.c"}, unknown_option("--Quiet")},
  };
}

TEST(ParseCommandLine, StampAndQuietBeforeAFormThatWritesAFile) {
  for (const StampCase& c : stamp_cases()) {
    const std::string line = describe(c.args);
    std::vector<std::string> words = c.args;
    const Command command = parse(words);
    EXPECT_EQ(command.mistake, c.error) << line;
    EXPECT_EQ(command.mode, c.mode) << line;
    expect_path(command.stamp, c.stamp, "stamp", line);
    EXPECT_EQ(command.quiet, c.quiet) << line;
    // A usage row lists no output, so the output is checked only for rows that expect a form.
    if (c.mode != podwright::Mode::kUsage) expect_path(command.output, c.output, "output", line);
  }
}

// argc 0 with only the terminating null: the request is the usage, and its mistake has no reason,
// so mistake_line gives empty text.
TEST(ParseCommandLine, EmptyArgumentVectorGetsTheUsage) {
  char* argv[] = {nullptr};
  const Command command = flattened(parse_command_line(0, argv));
  EXPECT_EQ(command.mode, Mode::kUsage);
  EXPECT_EQ(command.mistake, "");
}

}  // namespace
}  // namespace podwright
