#include "cli/command_line.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsules/arena_placement.h"
#include "capsules/section_name.h"
#include "limits/fixed_limits.h"
#include "text/display_form.h"
#include "text/message.h"

namespace podwright {
namespace {

// What a word does where it stands first.
enum class Role {
  kForm,         // begins a form (the build form begins with its folder)
  kValueOption,  // goes before a form; the word after it is its value
  kFlagOption,   // goes before a form, alone
};

// What a form writes, and so what an option needs of the form after it;
// a capsule source is an output file too.
enum class Writes { kNothing, kFile, kCapsuleSource };

// The options that go before a form, one slot each in OptionValues.
enum class Option { kNone, kDepfile, kAlign, kArenaSection, kStamp, kQuiet };
constexpr int kOptionSlots = static_cast<int>(Option::kQuiet) + 1;

// A form's arguments, `argv[1]` the first of `args`, as its request.
using MakeRequest = Request (*)(int args, char** argv);

Request build_request(int, char** argv) {
  return BuildRequest{.directory = argv[1], .output = argv[2]};
}

Request arena_request(char** argv, ArenaKind kind) {
  return BuildRequest{.directory = argv[2], .output = argv[3], .arena = {.kind = kind}};
}
Request string_arena_request(int, char** argv) { return arena_request(argv, ArenaKind::kString); }
Request incbin_arena_request(int, char** argv) { return arena_request(argv, ArenaKind::kIncbin); }

Request lint_request(int, char** argv) { return LintRequest{.directory = argv[2]}; }

Request manifest_request(int args, char** argv) {
  ManifestRequest request{.directory = argv[2]};
  if (args == 3) request.output = argv[3];
  if (args > 3) request.unused = argv[3];
  return request;
}

Request help_request(int, char**) { return HelpRequest{}; }
Request version_request(int, char**) { return VersionRequest{}; }

// One line of the usage for a form: "<program> <synopsis>", then what it does.
struct UsageLine {
  const char* synopsis = nullptr;
  const char* description = nullptr;
};

struct Word {
  const char* word;  // nullptr: the build form, first word or not
  Role role;
  // A form: how many arguments it takes (after the program name, its word
  // included), how they become its request, what it writes when its
  // output is named, and why a command line that begins with its word
  // holds too few or too many.
  int min_args = 0;
  int max_args = 0;
  MakeRequest make = nullptr;
  Writes writes = Writes::kNothing;
  const char* too_few = nullptr;
  const char* too_many = nullptr;
  // An option: its slot, why its value is missing, what the form after it
  // must write, and why none of that kind followed.
  Option option = Option::kNone;
  const char* needs_value = nullptr;
  Writes needs = Writes::kNothing;
  const char* needs_form = nullptr;
  // The usage: a form's own lines, or how the line of options that go
  // before forms of one kind names it.
  UsageLine usage[2] = {};
  const char* in_summary = nullptr;
};

constexpr const char* kBuildTooFew =
    "a capsule directory needs an output file: podwright <capsules_dir> <output.c>";
constexpr const char* kBuildTooMany = "too many arguments: podwright <capsules_dir> <output.c>";
constexpr const char* kStringArenaCount =
    "--string-arena takes a capsule directory and an output file";
constexpr const char* kIncbinArenaCount =
    "--incbin-arena takes a capsule directory and an output file";
constexpr const char* kLintCount = "--lint takes exactly one capsule directory";
constexpr const char* kManifestCount = "--manifest needs a capsule directory";

// Every word of the command line, in the order the usage shows them. A
// form's word matches only with its counts; the build form, whose row has
// no word, takes any two arguments that no other form took.
constexpr Word kWords[] = {
    {.word = nullptr,
     .role = Role::kForm,
     .min_args = 2,
     .max_args = 2,
     .make = build_request,
     .writes = Writes::kCapsuleSource,
     .too_few = kBuildTooFew,
     .too_many = kBuildTooMany,
     .usage = {{"<capsules_dir> <output.c>", "build capsule C source"}}},
    {.word = "--string-arena",
     .role = Role::kForm,
     .min_args = 3,
     .max_args = 3,
     .make = string_arena_request,
     .writes = Writes::kCapsuleSource,
     .too_few = kStringArenaCount,
     .too_many = kStringArenaCount,
     .usage = {{"--string-arena <capsules_dir> <output.c>",
                "the same, arena as one string literal"}}},
    {.word = "--incbin-arena",
     .role = Role::kForm,
     .min_args = 3,
     .max_args = 3,
     .make = incbin_arena_request,
     .writes = Writes::kCapsuleSource,
     .too_few = kIncbinArenaCount,
     .too_many = kIncbinArenaCount,
     .usage = {{"--incbin-arena <capsules_dir> <output.c>",
                "the same, arena in a file (.incbin)"}}},
    {.word = "--lint",
     .role = Role::kForm,
     .min_args = 2,
     .max_args = 2,
     .make = lint_request,
     .too_few = kLintCount,
     .too_many = kLintCount,
     .usage = {{"--lint <capsules_dir>", "lint all .4th files"}}},
    // Three arguments name the report's file; any other count of two or
    // more sends it to standard output.
    {.word = "--manifest",
     .role = Role::kForm,
     .min_args = 2,
     .max_args = INT_MAX,
     .make = manifest_request,
     .writes = Writes::kFile,
     .too_few = kManifestCount,
     .too_many = kManifestCount,
     .usage = {{"--manifest <capsules_dir>", "print block manifest (stdout)"},
               {"--manifest <capsules_dir> <out.md>", "write block manifest to file"}}},
    {.word = "--help",
     .role = Role::kForm,
     .min_args = 1,
     .max_args = 1,
     .make = help_request,
     .too_few = "--help takes no arguments",
     .too_many = "--help takes no arguments"},
    {.word = "--version",
     .role = Role::kForm,
     .min_args = 1,
     .max_args = 1,
     .make = version_request,
     .too_few = "--version takes no arguments",
     .too_many = "--version takes no arguments"},
    {.word = "--depfile",
     .role = Role::kValueOption,
     .option = Option::kDepfile,
     .needs_value = "--depfile needs a file name",
     .needs = Writes::kFile,
     .needs_form = "--depfile <file> must be followed by a form that writes an output file",
     .usage = {{"--depfile <file.d> <form that writes a file>",
                "also list what it read, for make"}}},
    {.word = "--align",
     .role = Role::kValueOption,
     .option = Option::kAlign,
     .needs_value = "--align needs a power of two from 1 to 65536",
     .needs = Writes::kCapsuleSource,
     .needs_form = "--align <n> must be followed by a form that writes a capsule source",
     .in_summary = "--align <n>"},
    {.word = "--arena-section",
     .role = Role::kValueOption,
     .option = Option::kArenaSection,
     .needs_value = "--arena-section needs a section name",
     .needs = Writes::kCapsuleSource,
     .needs_form = "--arena-section <name> must be followed by a form that writes a capsule source",
     .in_summary = "--arena-section <name>"},
    {.word = "--stamp",
     .role = Role::kValueOption,
     .option = Option::kStamp,
     .needs_value = "--stamp needs a file name",
     .needs = Writes::kFile,
     .needs_form = "--stamp <file> must be followed by a form that writes an output file",
     .in_summary = "--stamp <file> (with --depfile)"},
    {.word = "--quiet",
     .role = Role::kFlagOption,
     .option = Option::kQuiet,
     .needs = Writes::kFile,
     .needs_form = "--quiet must be followed by a form that writes an output file",
     .in_summary = "--quiet"},
};

constexpr const Word& kBuildForm = kWords[0];
static_assert(kBuildForm.word == nullptr, "the build form's row leads the table and the usage");

// The row of `word`; the build form's is found by none.
const Word* find_word(const char* word) {
  for (const Word& row : kWords) {
    if (row.word != nullptr && std::strcmp(word, row.word) == 0) return &row;
  }
  return nullptr;
}

bool is_option(const Word* row) { return row != nullptr && row->role != Role::kForm; }

bool takes_count(const Word& form, int args) {
  return args >= form.min_args && args <= form.max_args;
}

// `argv[1]` is the first of `args` arguments; the usage request when they
// make no form.
Request parse_form(int args, char** argv) {
  if (args == 0) return UsageRequest{};
  const Word* form = find_word(argv[1]);
  if (form != nullptr && form->role == Role::kForm && takes_count(*form, args)) {
    return form->make(args, argv);
  }
  if (takes_count(kBuildForm, args)) return kBuildForm.make(args, argv);
  return UsageRequest{};
}

// The form whose arguments `argv[1]` begins, whatever their count: the form
// of its word, or the build form when it is no option; nullptr for neither.
const Word* form_begun_by(const char* first) {
  if (const Word* row = find_word(first)) return row->role == Role::kForm ? row : nullptr;
  return first[0] == '-' ? nullptr : &kBuildForm;
}

// Why `args` arguments from `argv[1]` on, which matched no form, are wrong;
// none for no arguments, which get the usage alone.
Mistake find_mistake(int args, char** argv) {
  if (args == 0) return {};
  const Word* form = form_begun_by(argv[1]);
  if (form == nullptr) return {"unknown option '%s'", argv[1]};
  return {args < form->min_args ? form->too_few : form->too_many, argv[1]};
}

Writes what_it_writes(const Request& request) {
  if (std::holds_alternative<BuildRequest>(request)) return Writes::kCapsuleSource;
  const ManifestRequest* manifest = std::get_if<ManifestRequest>(&request);
  return manifest != nullptr && manifest->output != nullptr ? Writes::kFile : Writes::kNothing;
}

// What a form must write to follow `needs`; a capsule source is a file too.
bool fits(Writes writes, Writes needs) { return writes >= needs; }

struct GivenOption {
  const Word* option;
  const char* value;  // nullptr: none taken, or the option word was the last word
};

// The options' values, each read once from its word.
struct OptionValues {
  const char* depfile = nullptr;
  std::uint32_t alignment = 1;
  const char* section = nullptr;
  const char* stamp = nullptr;
  bool quiet = false;
};

UsageRequest mistake(const char* reason, const char* argument) {
  return UsageRequest{{reason, argument}};
}

// The options given, at most one of each by now, each by its slot.
struct BySlot {
  const char* value[kOptionSlots] = {};
  bool given[kOptionSlots] = {};

  explicit BySlot(const std::vector<GivenOption>& options) {
    for (const GivenOption& g : options) {
      const int slot = static_cast<int>(g.option->option);
      value[slot] = g.value;
      given[slot] = true;
    }
  }
  bool has(Option option) const { return given[static_cast<int>(option)]; }
  const char* operator[](Option option) const { return value[static_cast<int>(option)]; }
};

// The values of the options in `given`, or why they cannot be taken, by
// the first check that fails: the last option's value missing, an option
// given twice (the first repeated from the left), then each value's own
// check.
std::variant<UsageRequest, OptionValues> read_options(const std::vector<GivenOption>& given) {
  const Word& last = *given.back().option;
  if (last.needs_value != nullptr && given.back().value == nullptr) {
    return mistake(last.needs_value, nullptr);
  }
  bool seen[kOptionSlots] = {};
  for (const GivenOption& g : given) {
    bool& was_seen = seen[static_cast<int>(g.option->option)];
    if (was_seen) return mistake("%s is given twice", g.option->word);
    was_seen = true;
  }
  const BySlot by(given);
  // The stamp is what the dependency file names as its target: alone it
  // would be a date with nothing to say what it stands for.
  if (by.has(Option::kStamp) && !by.has(Option::kDepfile)) {
    return mistake("--stamp goes with --depfile: the dependency file names the stamp as its target",
                   nullptr);
  }
  OptionValues values;
  if (by.has(Option::kAlign)) {
    const std::optional<std::uint32_t> alignment = alignment_from_text(by[Option::kAlign]);
    if (!alignment) {
      return mistake("--align takes a power of two from 1 to 65536, not '%s'", by[Option::kAlign]);
    }
    values.alignment = *alignment;
  }
  if (const char* section = by[Option::kArenaSection]) {
    if (!section_name_fits(section)) {
      return mistake(
          "--arena-section takes a section name of letters, digits, '.' and '_' (1 to 64), "
          "not '%s'",
          section);
    }
    if (const char* reason = section_name_refusal(section)) {
      UsageRequest refused = mistake("--arena-section cannot use '%s': ", section);
      refused.mistake.detail = reason;
      return refused;
    }
    values.section = section;
  }
  values.depfile = by[Option::kDepfile];
  values.stamp = by[Option::kStamp];
  values.quiet = by.has(Option::kQuiet);
  return values;
}

// The form at `form_args` words from `form_argv[1]` on, after the options
// `given`, or why it cannot follow them. The first option from the left
// that needs a capsule source decides what the form must write; with none,
// an output file.
Request form_after(const std::vector<GivenOption>& given, int form_args, char** form_argv) {
  const Word* needs = given.front().option;
  for (const GivenOption& g : given) {
    if (g.option->needs == Writes::kCapsuleSource) {
      needs = g.option;
      break;
    }
  }
  const bool source_only = needs->needs == Writes::kCapsuleSource;
  const Word* begun = form_args > 0 ? form_begun_by(form_argv[1]) : nullptr;
  if (source_only && begun != nullptr && begun->writes != Writes::kCapsuleSource) {
    return mistake("%s applies only to a form that writes a capsule source", needs->word);
  }
  Request form = parse_form(form_args, form_argv);
  // An option word where the build form's folder would be is a mistake,
  // not a folder to build.
  const BuildRequest* build = std::get_if<BuildRequest>(&form);
  const bool option_as_folder = build != nullptr && build->arena.kind == ArenaKind::kByteList &&
                                find_word(build->directory) != nullptr;
  if (fits(what_it_writes(form), needs->needs) && !option_as_folder) return form;
  // A form that writes what the options need, with words to spare: the
  // words are what is wrong, said as for that form alone.
  if (begun != nullptr && fits(begun->writes, needs->needs) && form_args > begun->max_args) {
    return mistake(begun->too_many, form_argv[1]);
  }
  return mistake(needs->needs_form, nullptr);
}

void apply(const OptionValues& values, BuildRequest& build) {
  build.arena.alignment = values.alignment;
  if (values.section != nullptr) build.arena.section = values.section;
  build.depfile = values.depfile;
  build.stamp = values.stamp;
  build.quiet = values.quiet;
}

void apply(const OptionValues& values, ManifestRequest& manifest) {
  manifest.depfile = values.depfile;
  manifest.stamp = values.stamp;
  manifest.quiet = values.quiet;
}

// `argv[1]` is an option word that goes before a form.
Request parse_options_then_form(int args, char** argv) {
  std::vector<GivenOption> given;
  int at = 1;
  while (at <= args) {
    const Word* option = find_word(argv[at]);
    if (!is_option(option)) break;
    const bool takes_value = option->role == Role::kValueOption;
    given.push_back({option, takes_value && at + 1 <= args ? argv[at + 1] : nullptr});
    at += takes_value ? 2 : 1;
  }
  const auto values = read_options(given);
  if (const UsageRequest* refused = std::get_if<UsageRequest>(&values)) return *refused;
  const int form_args = at <= args ? args - at + 1 : 0;
  Request request = form_after(given, form_args, argv + at - 1);
  const OptionValues& read = std::get<OptionValues>(values);
  if (BuildRequest* build = std::get_if<BuildRequest>(&request)) apply(read, *build);
  if (ManifestRequest* manifest = std::get_if<ManifestRequest>(&request)) apply(read, *manifest);
  return request;
}

// The column where the forms' descriptions start, after the program name
// and a space.
constexpr std::size_t kSynopsisWidth = 37;

void append_form_line(std::string& text, const std::string& program, const UsageLine& line) {
  const std::string_view synopsis = line.synopsis;
  text.append("  ").append(program).append(" ").append(synopsis);
  // A synopsis too wide for the column has its description on the next
  // line, shifted by the program name's width as the other lines' are.
  if (synopsis.size() < kSynopsisWidth) {
    text.append(kSynopsisWidth - synopsis.size(), ' ');
  } else {
    text.append("\n").append(2 + program.size() + 1 + kSynopsisWidth, ' ');
  }
  text.append(line.description).append("\n");
}

// "  --align <n> and --arena-section <name> go before a form that writes C source"
void append_summary_line(std::string& text, Writes needs, const char* what) {
  text.append("  ");
  bool first = true;
  for (const Word& row : kWords) {
    if (row.in_summary == nullptr || row.needs != needs) continue;
    if (!first) text.append(" and ");
    text.append(row.in_summary);
    first = false;
  }
  text.append(" go before a form that writes ").append(what).append("\n");
}

}  // namespace

Request parse_command_line(int argc, char** argv) {
  const int args = argc > 0 ? argc - 1 : 0;
  if (args != 2 && args > 0 && is_option(find_word(argv[1]))) {
    return parse_options_then_form(args, argv);
  }
  Request request = parse_form(args, argv);
  if (std::holds_alternative<UsageRequest>(request)) {
    return UsageRequest{find_mistake(args, argv)};
  }
  return request;
}

std::string mistake_line(const Request& request) {
  const UsageRequest* usage = std::get_if<UsageRequest>(&request);
  if (usage == nullptr || usage->mistake.reason == nullptr) return {};
  const Mistake& mistake = usage->mistake;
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
  const std::string program = Shown(program_argument).c_str();
  std::string text = "Usage:\n";
  for (const Word& row : kWords) {
    for (const UsageLine& line : row.usage) {
      if (line.synopsis != nullptr) append_form_line(text, program, line);
    }
  }
  append_summary_line(text, Writes::kCapsuleSource, "C source");
  append_summary_line(text, Writes::kFile, "a file");
  text +=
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
      "Files whose encoded name exceeds ";
  text.append(std::to_string(kMaxNameLength)).append(" bytes are skipped with a warning.\n");
  std::fputs(text.c_str(), stream);
}

void print_version(std::FILE* stream) { std::fprintf(stream, "podwright %s\n", PODWRIGHT_VERSION); }

}  // namespace podwright
