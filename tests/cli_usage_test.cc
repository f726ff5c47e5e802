// The usage text, --help and --version as a process shows them: the streams,
// the exit status, the program name taken from the argument vector. Which
// command lines get the usage is the parser's table in
// src/cli/command_line_test.cc; here only what the process does with one.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

// A command line outside the forms gets the reason and the usage on standard
// error, status 1 and nothing written: one row per reason, with paths that a
// misread form would have written to. With no arguments at all there is no
// reason to give, only the usage.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" and "DIR/..." name the test's folder
  std::string error;              // the line before the usage
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class CliUsageForm : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageForm, SaysWhatWasWrongThenPrintsUsageAndFails) {
  TempDir dir;
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    if (arg == "DIR") arg = dir.str();
    if (arg.starts_with("DIR/")) arg = dir.str() + arg.substr(3);
  }
  RunResult result = run_podwright(args);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, GetParam().error + usage("podwright"));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, CliUsageForm,
    ::testing::Values(
        UsageCase{"NoArguments", {}, ""},
        UsageCase{"DirectoryAlone", {"DIR"}, directory_needs_output()},
        UsageCase{"BuildWithExtraArgument", {"DIR", "DIR/out.c", "extra"}, too_many_arguments()},
        UsageCase{"LintWithExtraArgument", {"--lint", "DIR", "extra"}, lint_takes_one_directory()},
        UsageCase{"ManifestAlone", {"--manifest"}, manifest_needs_directory()},
        UsageCase{"StringArenaWithExtraArgument",
                  {"--string-arena", "DIR", "DIR/out.c", "extra"},
                  string_arena_takes_directory_and_output()},
        UsageCase{"IncbinArenaWithExtraArgument",
                  {"--incbin-arena", "DIR", "DIR/out.c", "extra"},
                  incbin_arena_takes_directory_and_output()},
        UsageCase{"DepfileBeforeIncompleteForm",
                  {"--depfile", "DIR/out.d", "--incbin-arena", "DIR"},
                  depfile_needs_writing_form()},
        UsageCase{
            "HelpWithArguments", {"--help", "DIR", "DIR/out.c"}, takes_no_arguments("--help")},
        UsageCase{"VersionWithArguments",
                  {"--version", "DIR", "DIR/out.c"},
                  takes_no_arguments("--version")},
        UsageCase{"DepfileAlone", {"--depfile"}, depfile_needs_file_name()},
        UsageCase{"DepfileBeforeLint",
                  {"--depfile", "DIR/out.d", "--lint", "DIR"},
                  depfile_needs_writing_form()},
        UsageCase{"DepfileBeforeBuildWithExtraArgument",
                  {"--depfile", "DIR/out.d", "DIR", "DIR/out.c", "extra"},
                  too_many_arguments()},
        UsageCase{"ShortHelp", {"-h"}, unknown_option("-h")},
        UsageCase{"UpperCaseOption", {"--LINT", "DIR", "DIR/out.c"}, unknown_option("--LINT")},
        UsageCase{"DepfileTwice",
                  {"--depfile", "DIR/a.d", "--depfile", "DIR/b.d", "DIR", "DIR/out.c"},
                  option_given_twice("--depfile")},
        UsageCase{"AlignAlone", {"--align"}, align_needs_value()},
        UsageCase{"ArenaSectionWithoutValue",
                  {"--align", "8", "--arena-section"},
                  arena_section_needs_value()},
        UsageCase{"AlignTwice",
                  {"--align", "8", "--align", "8", "DIR", "DIR/out.c"},
                  option_given_twice("--align")},
        UsageCase{"AlignNotPowerOfTwo",
                  {"--align", "24", "DIR", "DIR/out.c"},
                  align_not_power_of_two("24")},
        UsageCase{"ArenaSectionWithLineFeed",
                  {"--arena-section", "a\nb", "DIR", "DIR/out.c"},
                  arena_section_unfit_name("a\nb")},
        UsageCase{"ArenaSectionReserved",
                  {"--arena-section", ".data.rel.ro", "--incbin-arena", "DIR", "DIR/out.c"},
                  arena_section_reserved_name(".data.rel.ro", kWritableSection)},
        UsageCase{"AlignBeforeManifest",
                  {"--depfile", "DIR/a.d", "--align", "8", "--manifest", "DIR", "DIR/out.md"},
                  applies_only_to_capsule_source("--align")},
        UsageCase{"ArenaSectionWithoutForm",
                  {"--arena-section", "caps", "--align", "8", "DIR"},
                  arena_section_needs_capsule_form()},
        UsageCase{"AlignBeforeBuildWithExtraArgument",
                  {"--align", "8", "DIR", "DIR/out.c", "extra"},
                  too_many_arguments()}),
    [](const auto& info) { return std::string(info.param.name); });

// Asked for, the usage goes to standard output with status 0, so that
// `podwright --help | less` shows it; only the word alone asks for it.
TEST(CliUsage, HelpPrintsTheUsageOnStandardOutput) {
  RunResult result = run_podwright({"--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usage("podwright"));
  EXPECT_EQ(result.err, "");

  result = run_program(podwright_binary(), {"/opt/tools/pw", "--help"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, usage("/opt/tools/pw"));
}

// The column where the descriptions of the usage's command forms start, read
// from the text itself: a form line is "  <program> <form>", a run of spaces
// and its description; a form too wide for that has its description alone on
// the next line, indented to the column. Returns one column per form.
std::vector<std::size_t> description_columns(const std::string& text, const std::string& program) {
  std::vector<std::size_t> columns;
  const std::string form_start = "  " + program + " ";
  std::size_t line_start = text.find('\n') + 1;  // past "Usage:"
  while (line_start < text.size() && text.compare(line_start, form_start.size(), form_start) == 0) {
    const std::size_t line_end = text.find('\n', line_start);
    if (line_end == std::string::npos) break;
    const std::string line = text.substr(line_start, line_end - line_start);
    const std::size_t gap = line.find("  ", form_start.size());
    line_start = line_end + 1;
    if (gap != std::string::npos) {
      columns.push_back(line.find_first_not_of(' ', gap));
      continue;
    }
    const std::size_t next_end = text.find('\n', line_start);
    if (next_end == std::string::npos) break;
    const std::string next = text.substr(line_start, next_end - line_start);
    columns.push_back(next.find_first_not_of(' '));
    line_start = next_end + 1;
  }
  return columns;
}

// Read from what the tool prints, under its own name and under names of
// other lengths, which shift the one-line forms' descriptions.
TEST(CliUsage, DescriptionsStartInOneColumn) {
  const std::vector<std::string> programs = {"podwright", "pw", "/usr/local/bin/podwright-2"};
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    RunResult result = run_program(podwright_binary(), {program, "--help"});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.out, usage(program));
    const std::vector<std::size_t> columns = description_columns(result.out, program);
    ASSERT_EQ(columns.size(), 7u) << result.out;
    for (std::size_t column : columns) {
      EXPECT_NE(column, std::string::npos) << result.out;
      EXPECT_EQ(column, columns[0]) << result.out;
    }
  }
}

TEST(CliUsage, VersionPrintsTheProjectVersion) {
  RunResult result = run_podwright({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, version_line());
  EXPECT_EQ(result.err, "");
}

// A pipe or file that takes nothing must not pass for a printed text.
TEST(CliUsage, HelpAndVersionOnAFullStandardOutputFail) {
  for (const char* word : {"--help", "--version"}) {
    RunResult result = run_program(
        "/bin/sh", {"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", podwright_binary(), word});
    EXPECT_EQ(result.status, 1) << word;
    EXPECT_EQ(result.err, failed_to_write_standard_output(ENOSPC)) << word;
  }
}

// With one more argument either word is a tree to build, and the build names
// it as given, with the hint that it may have been meant as an option; with
// two, the usage (both in the parser's table).
TEST(CliUsage, HelpAndVersionWithOneMoreArgumentBuildATreeOfThatName) {
  for (const std::string word : {"--help", "--version"}) {
    TempDir dir;
    RunOptions in_dir;
    in_dir.cwd = dir.str();
    RunResult result = run_podwright({word, "out.c"}, in_dir);
    EXPECT_EQ(result.status, 1) << word;
    EXPECT_EQ(result.out, "") << word;
    EXPECT_EQ(result.err,
              build_scanning(word) + cannot_walk_option_hint(word, ENOENT) + scan_failed());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.c")) << word;
  }
}

// Only the usage takes the name; the reason line starts as every other
// message does.
TEST(CliUsage, ProgramNameComesFromTheArgumentVector) {
  RunResult result = run_program(podwright_binary(), {"/opt/tools/pw"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, usage("/opt/tools/pw"));

  result = run_program(podwright_binary(), {"/opt/tools/pw", "-h"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, unknown_option("-h") + usage("/opt/tools/pw"));
}

TEST(CliUsage, EmptyArgumentVectorNamesTheProgram) {
  RunResult result = run_program(podwright_binary(), {});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, usage("podwright"));
}

}  // namespace
}  // namespace podwright::testing
