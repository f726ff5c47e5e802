#include "cli/command_line.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "capsules/arena_placement.h"
#include "capsules/section_name.h"
#include "limits/fixed_limits.h"
#include "text/display_form.h"
#include "text/message.h"

namespace podwright {
namespace {

struct CommandForm {
  const char* option;  // required first argument, or nullptr for any
  int min_args;        // arguments after the program name
  int max_args;
  Mode mode;
  int directory_arg;   // index into argv, or 0 for none
  int output_arg;      // index into argv, or 0 for none
  int unused_arg = 0;  // the first argument the form takes and does not use, or 0
};

// First matching row wins; a command line that matches none gets the usage.
constexpr CommandForm kForms[] = {
    {"--manifest", 3, 3, Mode::kManifestToFile, 2, 3},
    {"--manifest", 2, INT_MAX, Mode::kManifestToStdout, 2, 0, 3},
    {"--lint", 2, 2, Mode::kLint, 2, 0},
    {"--string-arena", 3, 3, Mode::kBuildStringArena, 2, 3},
    {"--incbin-arena", 3, 3, Mode::kBuildIncbinArena, 2, 3},
    {"--help", 1, 1, Mode::kHelp, 0, 0},
    {"--version", 1, 1, Mode::kVersion, 0, 0},
    {nullptr, 2, 2, Mode::kBuild, 1, 2},
};

const char* argument(char** argv, int index) { return index != 0 ? argv[index] : nullptr; }

bool matches(const CommandForm& form, int args, char** argv) {
  if (args < form.min_args || args > form.max_args) return false;
  return form.option == nullptr || std::strcmp(argv[1], form.option) == 0;
}

// `argv[1]` is the first of `args` arguments.
Command parse_form(int args, char** argv) {
  for (const CommandForm& form : kForms) {
    if (!matches(form, args, argv)) continue;
    Command command;
    command.mode = form.mode;
    command.directory = argument(argv, form.directory_arg);
    command.output = argument(argv, form.output_arg);
    if (form.unused_arg != 0 && form.unused_arg <= args) command.unused = argv[form.unused_arg];
    return command;
  }
  return {};
}

constexpr const char* kOptionWords[] = {
    "--lint",    "--manifest", "--string-arena",  "--incbin-arena", "--help", "--version",
    "--depfile", "--align",    "--arena-section", "--stamp",        "--quiet"};

bool is_option_word(const char* word) {
  for (const char* option : kOptionWords) {
    if (std::strcmp(word, option) == 0) return true;
  }
  return false;
}

bool writes_capsule_source(Mode mode) {
  return mode == Mode::kBuild || mode == Mode::kBuildStringArena || mode == Mode::kBuildIncbinArena;
}

bool writes_output_file(Mode mode) {
  return writes_capsule_source(mode) || mode == Mode::kManifestToFile;
}

// The words that go before a form, most of them with a value.
enum class Option { kDepfile, kAlign, kArenaSection, kStamp, kQuiet };

struct OptionWord {
  Option option;
  const char* word;
  const char* needs_value;  // the option word is the last word; nullptr: it takes none
  const char* needs_form;   // no form of its kind follows the options
  bool capsule_source_only;
};

constexpr OptionWord kOptionsBeforeForms[] = {
    {Option::kDepfile, "--depfile", "--depfile needs a file name",
     "--depfile <file> must be followed by a form that writes an output file", false},
    {Option::kAlign, "--align", "--align needs a power of two from 1 to 65536",
     "--align <n> must be followed by a form that writes a capsule source", true},
    {Option::kArenaSection, "--arena-section", "--arena-section needs a section name",
     "--arena-section <name> must be followed by a form that writes a capsule source", true},
    {Option::kStamp, "--stamp", "--stamp needs a file name",
     "--stamp <file> must be followed by a form that writes an output file", false},
    {Option::kQuiet, "--quiet", nullptr,
     "--quiet must be followed by a form that writes an output file", false},
};

const OptionWord* option_before_form(const char* word) {
  for (const OptionWord& option : kOptionsBeforeForms) {
    if (std::strcmp(word, option.word) == 0) return &option;
  }
  return nullptr;
}

struct GivenOption {
  const OptionWord* option;
  const char* value;  // nullptr: none taken, or the option word was the last word
};

bool was_given(const std::vector<GivenOption>& given, Option option) {
  for (const GivenOption& g : given) {
    if (g.option->option == option) return true;
  }
  return false;
}

// Words that may follow the options but write no capsule source, named
// rather than sent to the "must be followed" line.
constexpr const char* kFormsWithoutCapsuleSource[] = {"--lint", "--manifest", "--help",
                                                      "--version"};

bool writes_no_capsule_source(const char* word) {
  for (const char* form : kFormsWithoutCapsuleSource) {
    if (std::strcmp(word, form) == 0) return true;
  }
  return false;
}

Command mistake(const char* reason, const char* argument) {
  Command command;
  command.mistake = {reason, argument};
  return command;
}

// Why the options read from `given` cannot go with the form at `form_args`
// words from `form_argv[1]` on, by the first check that fails, each check
// looking at the options from the left; none: nullptr.
Command check_options(const std::vector<GivenOption>& given, int form_args, char** form_argv) {
  const OptionWord& last = *given.back().option;
  if (last.needs_value != nullptr && given.back().value == nullptr) {
    return mistake(last.needs_value, nullptr);
  }
  bool seen[std::size(kOptionsBeforeForms)] = {};
  for (const GivenOption& g : given) {
    bool& was_seen = seen[static_cast<int>(g.option->option)];
    if (was_seen) return mistake("%s is given twice", g.option->word);
    was_seen = true;
  }
  // The stamp is what the dependency file names as its target: alone it
  // would be a date with nothing to say what it stands for.
  if (was_given(given, Option::kStamp) && !was_given(given, Option::kDepfile)) {
    return mistake("--stamp goes with --depfile: the dependency file names the stamp as its target",
                   nullptr);
  }
  for (const GivenOption& g : given) {
    if (g.option->option == Option::kAlign && !alignment_from_text(g.value)) {
      return mistake("--align takes a power of two from 1 to 65536, not '%s'", g.value);
    }
  }
  for (const GivenOption& g : given) {
    if (g.option->option == Option::kArenaSection && !section_name_fits(g.value)) {
      return mistake(
          "--arena-section takes a section name of letters, digits, '.' and '_' (1 to 64), "
          "not '%s'",
          g.value);
    }
  }
  for (const GivenOption& g : given) {
    if (g.option->option != Option::kArenaSection) continue;
    if (const char* reason = section_name_refusal(g.value)) {
      Command refused = mistake("--arena-section cannot use '%s': ", g.value);
      refused.mistake.detail = reason;
      return refused;
    }
  }
  const OptionWord* source_only = nullptr;
  for (const GivenOption& g : given) {
    if (g.option->capsule_source_only && source_only == nullptr) source_only = g.option;
  }
  if (source_only != nullptr && form_args > 0 && writes_no_capsule_source(form_argv[1])) {
    return mistake("%s applies only to a form that writes a capsule source", source_only->word);
  }
  Command command = parse_form(form_args, form_argv);
  const bool fits = source_only != nullptr ? writes_capsule_source(command.mode)
                                           : writes_output_file(command.mode);
  // An option word where the form's folder would be is a mistake, not a
  // folder to build.
  if (!fits || (command.mode == Mode::kBuild && is_option_word(command.directory))) {
    return mistake((source_only != nullptr ? source_only : given.front().option)->needs_form,
                   nullptr);
  }
  return command;
}

// `argv[1]` is an option word that goes before a form.
Command parse_options_then_form(int args, char** argv) {
  std::vector<GivenOption> given;
  int at = 1;
  while (at <= args) {
    const OptionWord* option = option_before_form(argv[at]);
    if (option == nullptr) break;
    if (option->needs_value == nullptr) {
      given.push_back({option, nullptr});
      at += 1;
      continue;
    }
    given.push_back({option, at + 1 <= args ? argv[at + 1] : nullptr});
    at += 2;
  }
  const int form_args = at <= args ? args - at + 1 : 0;
  Command command = check_options(given, form_args, argv + at - 1);
  if (command.mode == Mode::kUsage) return command;
  for (const GivenOption& g : given) {
    switch (g.option->option) {
      case Option::kDepfile:
        command.depfile = g.value;
        break;
      case Option::kAlign:
        command.alignment = *alignment_from_text(g.value);
        break;
      case Option::kArenaSection:
        command.arena_section = g.value;
        break;
      case Option::kStamp:
        command.stamp = g.value;
        break;
      case Option::kQuiet:
        command.quiet = true;
        break;
    }
  }
  return command;
}

enum class FirstWord {
  kIs,          // the first argument is `word`
  kBeginsWith,  // the first argument begins with `word`
  kAny,
};

struct MistakeForm {
  FirstWord match;
  const char* word;
  int min_args;
  int max_args;
  const char* reason;  // "%s" shows the first argument
};

// Read only for a command line that matched no form, so a row need not tell
// its option's forms apart from its mistakes: "--lint" here is "--lint" with
// any count but one directory. First matching row wins; none matches an empty
// command line, which gets the usage alone.
constexpr MistakeForm kMistakes[] = {
    {FirstWord::kIs, "--lint", 1, INT_MAX, "--lint takes exactly one capsule directory"},
    {FirstWord::kIs, "--manifest", 1, INT_MAX, "--manifest needs a capsule directory"},
    {FirstWord::kIs, "--string-arena", 1, INT_MAX,
     "--string-arena takes a capsule directory and an output file"},
    {FirstWord::kIs, "--incbin-arena", 1, INT_MAX,
     "--incbin-arena takes a capsule directory and an output file"},
    {FirstWord::kIs, "--help", 1, INT_MAX, "--help takes no arguments"},
    {FirstWord::kIs, "--version", 1, INT_MAX, "--version takes no arguments"},
    {FirstWord::kBeginsWith, "-", 1, INT_MAX, "unknown option '%s'"},
    {FirstWord::kAny, nullptr, 1, 1,
     "a capsule directory needs an output file: podwright <capsules_dir> <output.c>"},
    {FirstWord::kAny, nullptr, 3, INT_MAX,
     "too many arguments: podwright <capsules_dir> <output.c>"},
};

bool matches(const MistakeForm& form, int args, char** argv) {
  if (args < form.min_args || args > form.max_args) return false;
  switch (form.match) {
    case FirstWord::kIs:
      return std::strcmp(argv[1], form.word) == 0;
    case FirstWord::kBeginsWith:
      return std::strncmp(argv[1], form.word, std::strlen(form.word)) == 0;
    case FirstWord::kAny:
      break;
  }
  return true;
}

Mistake find_mistake(int args, char** argv) {
  for (const MistakeForm& form : kMistakes) {
    if (matches(form, args, argv)) return {form.reason, argv[1]};
  }
  return {};
}

}  // namespace

Command parse_command_line(int argc, char** argv) {
  const int args = argc > 0 ? argc - 1 : 0;
  if (args != 2 && args > 0 && option_before_form(argv[1]) != nullptr) {
    return parse_options_then_form(args, argv);
  }
  Command command = parse_form(args, argv);
  if (command.mode == Mode::kUsage) command.mistake = find_mistake(args, argv);
  return command;
}

std::string mistake_line(const Command& command) {
  const Mistake& mistake = command.mistake;
  if (mistake.reason == nullptr) return {};
  std::string reason = mistake.reason;
  // The one place an argument enters a reason, shown as every message
  // shows what it was given.
  if (const std::size_t at = reason.find("%s");
      at != std::string::npos && mistake.argument != nullptr) {
    reason.replace(at, 2, Shown(mistake.argument).c_str());
  }
  if (mistake.detail != nullptr) reason += mistake.detail;
  return kErrorPrefix + reason + "\n";
}

const char* program_name(int argc, char** argv) {
  // Linux hands a process started with no arguments at all one empty one.
  if (argc < 1 || argv[0] == nullptr || argv[0][0] == '\0') return "podwright";
  return argv[0];
}

void print_usage(std::FILE* stream, const char* program_argument) {
  // argv[0] is whatever the caller set, so it may hold any byte.
  const Shown shown(program_argument);
  const char* program = shown.c_str();
  // The string-arena, incbin-arena and depfile forms are too wide for the
  // description column, so their descriptions go on the next line, indented
  // by the program name's width as the other lines' descriptions are shifted
  // by it.
  const int name_width = static_cast<int>(shown.size());
  std::fprintf(stream,
               "Usage:\n"
               "  %s <capsules_dir> <output.c>            build capsule C source\n"
               "  %s --string-arena <capsules_dir> <output.c>\n"
               "  %*s                                      the same, arena as one string literal\n"
               "  %s --incbin-arena <capsules_dir> <output.c>\n"
               "  %*s                                      the same, arena in a file (.incbin)\n"
               "  %s --lint <capsules_dir>                lint all .4th files\n"
               "  %s --manifest <capsules_dir>            print block manifest (stdout)\n"
               "  %s --manifest <capsules_dir> <out.md>   write block manifest to file\n"
               "  %s --depfile <file.d> <form that writes a file>\n"
               "  %*s                                      also list what it read, for make\n"
               "  --align <n> and --arena-section <name> go before a form that writes C source\n"
               "  --stamp <file> (with --depfile) and --quiet go before a form that writes a file\n"
               "\n"
               "Lint checks (per .4th file):\n"
               "  - each block opens with 'Block N'\n"
               "  - every line <= 64 chars\n"
               "  - no more than 16 content lines per block\n"
               "  - every line terminated with newline\n"
               "\n"
               "Manifest output:\n"
               "  - capsule summary (name, blocks claimed, xxHash64)\n"
               "  - block map sorted by LBN with conflict detection\n"
               "  - conflict register\n"
               "  xxHash64 column is the anchor for Ed25519 fingerprints (Phase 8 PKI).\n"
               "\n"
               "Names are colon-separated relative paths (e.g. core:init.4th).\n"
               "Files whose encoded name exceeds %d bytes are skipped with a warning.\n",
               program, program, name_width, "", program, name_width, "", program, program, program,
               program, name_width, "", kMaxNameLength);
}

void print_version(std::FILE* stream) { std::fprintf(stream, "podwright %s\n", PODWRIGHT_VERSION); }

}  // namespace podwright
