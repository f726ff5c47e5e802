#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace podwright {
namespace {

struct FormCase {
  std::vector<std::string> args;  // after the program name
  Mode mode;
  const char* directory;  // nullptr when the form takes none
  const char* output;
  const char* depfile = nullptr;
};

// Every form, the option words out of their place, and the lengths on either
// side of each form, so that a row of the table that matches one argument too
// many or too few shows here.
const FormCase kCases[] = {
    {{}, Mode::kUsage, nullptr, nullptr},
    {{"caps"}, Mode::kUsage, nullptr, nullptr},
    {{"caps", "out.c"}, Mode::kBuild, "caps", "out.c"},
    {{"caps", "out.c", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"caps", "a", "b", "c"}, Mode::kUsage, nullptr, nullptr},
    {{"-", "-"}, Mode::kBuild, "-", "-"},
    {{"--lint"}, Mode::kUsage, nullptr, nullptr},
    {{"--lint", "caps"}, Mode::kLint, "caps", nullptr},
    {{"--lint", "caps", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"--lint", "caps", "a", "b"}, Mode::kUsage, nullptr, nullptr},
    {{"--lint", "--manifest"}, Mode::kLint, "--manifest", nullptr},
    {{"--manifest"}, Mode::kUsage, nullptr, nullptr},
    {{"--manifest", "caps"}, Mode::kManifestToStdout, "caps", nullptr},
    {{"--manifest", "caps", "out.md"}, Mode::kManifestToFile, "caps", "out.md"},
    {{"--manifest", "caps", "out.md", "x"}, Mode::kManifestToStdout, "caps", nullptr},
    {{"--manifest", "caps", "a", "b", "c"}, Mode::kManifestToStdout, "caps", nullptr},
    {{"--string-arena"}, Mode::kUsage, nullptr, nullptr},
    {{"--string-arena", "caps"}, Mode::kBuild, "--string-arena", "caps"},
    {{"--string-arena", "caps", "out.c"}, Mode::kBuildStringArena, "caps", "out.c"},
    {{"--string-arena", "caps", "out.c", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"--lint", "--string-arena"}, Mode::kLint, "--string-arena", nullptr},
    {{"--String-Arena", "caps", "out.c"}, Mode::kUsage, nullptr, nullptr},
    {{"--help"}, Mode::kHelp, nullptr, nullptr},
    {{"--help", "x"}, Mode::kBuild, "--help", "x"},
    {{"--help", "x", "y"}, Mode::kUsage, nullptr, nullptr},
    {{"--version"}, Mode::kVersion, nullptr, nullptr},
    {{"--version", "x"}, Mode::kBuild, "--version", "x"},
    {{"--version", "x", "y"}, Mode::kUsage, nullptr, nullptr},
    {{"caps", "--help"}, Mode::kBuild, "caps", "--help"},
    {{"--lint", "--help"}, Mode::kLint, "--help", nullptr},
    {{"-h"}, Mode::kUsage, nullptr, nullptr},
    {{"--HELP"}, Mode::kUsage, nullptr, nullptr},
    {{"--help="}, Mode::kUsage, nullptr, nullptr},
    {{"--versions"}, Mode::kUsage, nullptr, nullptr},
    {{"-V"}, Mode::kUsage, nullptr, nullptr},
    {{"--Version"}, Mode::kUsage, nullptr, nullptr},
    {{"--LINT", "caps"}, Mode::kBuild, "--LINT", "caps"},
    {{"--LINT", "caps", "out.c"}, Mode::kUsage, nullptr, nullptr},
    {{"--manifest=x", "caps"}, Mode::kBuild, "--manifest=x", "caps"},
    {{"--manifest=x", "caps", "out.md"}, Mode::kUsage, nullptr, nullptr},
    {{""}, Mode::kUsage, nullptr, nullptr},
    // --depfile <file> before each form that writes a file, and only there.
    {{"--depfile"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "x"}, Mode::kBuild, "--depfile", "x"},
    {{"--depfile", "d.d", "caps"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "caps", "out.c"}, Mode::kBuild, "caps", "out.c", "d.d"},
    {{"--depfile", "d.d", "caps", "out.c", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--string-arena", "caps", "out.c"},
     Mode::kBuildStringArena,
     "caps",
     "out.c",
     "d.d"},
    {{"--depfile", "d.d", "--manifest", "caps", "out.md"},
     Mode::kManifestToFile,
     "caps",
     "out.md",
     "d.d"},
    {{"--depfile", "d.d", "--manifest", "caps"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--manifest", "caps", "a", "b"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--lint", "caps"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--help"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--version"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--help", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--string-arena", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--depfile", "x"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "--depfile", "e.d", "caps", "out.c"}, Mode::kUsage, nullptr, nullptr},
    {{"--depfile", "d.d", "./--lint", "out.c"}, Mode::kBuild, "./--lint", "out.c", "d.d"},
    {{"--Depfile", "d.d", "caps", "out.c"}, Mode::kUsage, nullptr, nullptr},
    {{"caps", "--depfile", "d.d", "out.c"}, Mode::kUsage, nullptr, nullptr},
};

std::string describe(const std::vector<std::string>& args) {
  std::string line = "podwright";
  for (const std::string& arg : args) line += " [" + arg + "]";
  return line;
}

void expect_path(const char* actual, const char* expected, const char* what,
                 const std::string& line) {
  if (expected == nullptr) {
    EXPECT_EQ(actual, nullptr) << what << " of " << line;
  } else {
    ASSERT_NE(actual, nullptr) << what << " of " << line;
    EXPECT_STREQ(actual, expected) << what << " of " << line;
  }
}

TEST(ParseCommandLine, EachFormByCountAndFirstWord) {
  for (const FormCase& c : kCases) {
    std::vector<std::string> words = {"podwright"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string line = describe(c.args);
    const Command command = parse_command_line(static_cast<int>(words.size()), argv.data());
    EXPECT_EQ(command.mode, c.mode) << line;
    expect_path(command.directory, c.directory, "directory", line);
    expect_path(command.output, c.output, "output", line);
    expect_path(command.depfile, c.depfile, "dependency file", line);
  }
}

TEST(ParseCommandLine, EmptyArgumentVectorGetsTheUsage) {
  char* argv[] = {nullptr};
  EXPECT_EQ(parse_command_line(0, argv).mode, Mode::kUsage);
}

}  // namespace
}  // namespace podwright
