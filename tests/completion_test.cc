// Bash completion: option words in the first place only, then the capsule
// directory, then an output file where the command form takes one; nothing
// after --help or --version. After --depfile <file>, the same for the forms
// that write a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace podwright::testing {
namespace {

struct CompletionCase {
  std::vector<std::string> words;  // the command line, the last word being completed
  std::string expected;            // the offers, one per line, sorted
};

// Runs the completion function as bash would for `words` inside `dir`.
std::string offers_for(const std::vector<std::string>& words, const std::string& dir) {
  std::string script =
      "source '" + std::string(PODWRIGHT_SOURCE_DIR) + "/completion/podwright' && COMP_WORDS=(";
  for (const std::string& word : words) script += "'" + word + "' ";
  script += ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
            " && _podwright && printf '%s\\n' \"${COMPREPLY[@]}\" | sed '/^$/d' | LC_ALL=C sort";
  RunOptions options;
  options.cwd = dir;
  const RunResult result = run_program("/bin/bash", {"bash", "-c", script}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  return result.out;
}

TEST(Completion, OffersWhatEachPlaceTakes) {
  TempDir tree;
  tree.mkdir("caps");
  tree.write("out.c", "");
  const CompletionCase cases[] = {
      {{"podwright", "--"},
       "--align\n--arena-section\n--depfile\n--help\n--incbin-arena\n--lint\n--manifest\n"
       "--quiet\n--stamp\n--string-arena\n--version\n"},
      {{"podwright", "--i"}, "--incbin-arena\n"},
      {{"podwright", "--incbin-arena", ""}, "caps\n"},
      {{"podwright", "--incbin-arena", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--incbin-arena", "caps", "out.c", ""}, ""},
      {{"podwright", "--s"}, "--stamp\n--string-arena\n"},
      {{"podwright", "--m"}, "--manifest\n"},
      {{"podwright", "--h"}, "--help\n"},
      {{"podwright", "--v"}, "--version\n"},
      {{"podwright", "--help", ""}, ""},
      {{"podwright", "--version", ""}, ""},
      {{"podwright", ""}, "caps\n"},
      {{"podwright", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "caps", "out.c", ""}, ""},
      {{"podwright", "--lint", ""}, "caps\n"},
      {{"podwright", "--lint", "caps", ""}, ""},
      {{"podwright", "--manifest", ""}, "caps\n"},
      {{"podwright", "--manifest", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--manifest", "caps", "out.md", ""}, ""},
      {{"podwright", "--string-arena", ""}, "caps\n"},
      {{"podwright", "--string-arena", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--string-arena", "caps", "out.c", ""}, ""},
      {{"podwright", "caps", "--"}, ""},
      // --depfile <file>, then a form that writes a file as from the start.
      {{"podwright", "--d"}, "--depfile\n"},
      {{"podwright", "--depfile", ""}, "caps\nout.c\n"},
      {{"podwright", "--depfile", "out.d", ""}, "caps\n"},
      {{"podwright", "--depfile", "out.d", "--"},
       "--align\n--arena-section\n--incbin-arena\n--manifest\n--quiet\n--stamp\n--string-arena\n"},
      {{"podwright", "--depfile", "out.d", "--incbin-arena", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--depfile", "out.d", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--depfile", "out.d", "caps", "out.c", ""}, ""},
      {{"podwright", "--depfile", "out.d", "--manifest", ""}, "caps\n"},
      {{"podwright", "--depfile", "out.d", "--manifest", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--depfile", "out.d", "--string-arena", "caps", "out.c", ""}, ""},
      {{"podwright", "--depfile", "out.d", "--lint", ""}, ""},
      {{"podwright", "--depfile", "out.d", "--help", ""}, ""},
      // --align <n> and --arena-section <name> in any order with --depfile,
      // then a form that writes a capsule source.
      {{"podwright", "--al"}, "--align\n"},
      {{"podwright", "--align", "40"}, "4096\n"},
      {{"podwright", "--align", "6"}, "64\n65536\n"},
      {{"podwright", "--arena-section", ""}, ""},
      {{"podwright", "--align", "64", "--"},
       "--arena-section\n--depfile\n--incbin-arena\n--quiet\n--stamp\n--string-arena\n"},
      {{"podwright", "--align", "64", ""}, "caps\n"},
      {{"podwright", "--align", "64", "caps", ""}, "caps\nout.c\n"},
      {{"podwright", "--arena-section", "x", "--depfile", ""}, "caps\nout.c\n"},
      {{"podwright", "--arena-section", "x", "--depfile", "out.d", "--"},
       "--align\n--incbin-arena\n--quiet\n--stamp\n--string-arena\n"},
      // --stamp <file> takes a file; --quiet takes nothing, and what
      // follows is a form that writes a file.
      {{"podwright", "--st"}, "--stamp\n--string-arena\n"},
      {{"podwright", "--depfile", "out.d", "--stamp", ""}, "caps\nout.c\n"},
      {{"podwright", "--quiet", ""}, "caps\n"},
      {{"podwright", "--quiet", "--"},
       "--align\n--arena-section\n--depfile\n--incbin-arena\n--manifest\n--stamp\n"
       "--string-arena\n"},
      {{"podwright", "--quiet", "--depfile", "out.d", "--stamp", "s", "--manifest", "caps", ""},
       "caps\nout.c\n"},
      {{"podwright", "--quiet", "--lint", ""}, ""},
      {{"podwright", "--depfile", "out.d", "--align", "8", "--arena-section", "x", "--incbin-arena",
        ""},
       "caps\n"},
      {{"podwright", "--align", "8", "--manifest", ""}, ""},
      {{"podwright", "--align", "8", "--lint", ""}, ""},
  };
  for (const CompletionCase& c : cases) {
    std::string line;
    for (const std::string& word : c.words) line += "[" + word + "]";
    EXPECT_EQ(offers_for(c.words, tree.str()), c.expected) << line;
  }
}

}  // namespace
}  // namespace podwright::testing
