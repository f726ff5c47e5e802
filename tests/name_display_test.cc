// Names as a terminal shows them: one table of names with bytes that could
// rewrite a terminal, hide or fake a line, reorder text or pass for an
// escape, each run through every line of every mode that shows a name or a
// path holding it (and through the usage text under such a program name, its
// reason line under such an unknown option, and the SOURCE_DATE_EPOCH error
// under such a value). Each line must show the
// name in its display form, and a name without such bytes as it stands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kNameBlock = "Block 2048\n";

struct DisplayCase {
  const char* label;
  std::string name;   // a file name: any byte but "/" and the zero byte
  std::string shown;  // how every line shows it
  bool listable;      // whether a dependency file can name a path that holds it
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.label; }

const DisplayCase kDisplayNames[] = {
    {"EscapeSequences", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07", false},
    {"CarriageReturn", "cr\rhidden", "cr\\x0dhidden", false},
    {"LineFeed", "lf\npodwright: fake", "lf\\x0apodwright: fake", false},
    {"Tab", "tab\there", "tab\\x09here", false},
    {"C1ControlInUtf8",
     "c1\xc2\x9b"
     "2J",
     "c1\\xc2\\x9b2J", true},
    {"Raw0x9b",
     "raw\x9b"
     "2J",
     "raw\\x9b2J", true},
    {"Bidi", "bidi\xe2\x80\xaereversed", "bidi\\xe2\\x80\\xaereversed", true},
    {"Backslash", "back\\slash", "back\\x5cslash", false},
    {"BackslashPipe", "\\|", "\\x5c|", false},
    {"LooksLikeAnEscape", "\\x41", "\\x5cx41", false},
    {"Accent", "caf\xc3\xa9", "caf\xc3\xa9", true},
    {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac", true},
};

class NameOnScreen : public ::testing::TestWithParam<DisplayCase> {
 protected:
  const std::string& name() const { return GetParam().name; }
  std::string path(const std::string& relative) const { return dir.str() + "/" + relative; }

  TempDir dir;
};

// The test vocabulary's own display form agrees with the table, so every
// expectation below shows the names as the table says.
TEST_P(NameOnScreen, TheTableAgreesWithTheTestVocabulary) {
  EXPECT_EQ(shown(name()), GetParam().shown);
}

TEST_P(NameOnScreen, BuildLines) {
  const std::string base = path("caps-" + name());
  dir.write("caps-" + name() + "/" + name() + ".4th", kNameBlock);
  const std::string out = path(name() + ".c");
  const RunResult build = run_podwright({base, out}, at_epoch());
  EXPECT_EQ(build.status, 0);
  EXPECT_EQ(build.err, build_log(base, progress_line(name() + ".4th", kNameBlock), 1, out));
  EXPECT_NE(read_file(out).find("    /* [0] " + GetParam().shown + ".4th */\n"), std::string::npos);

  const std::string empty = path("empty-" + name());
  dir.mkdir("empty-" + name());
  const RunResult nothing = run_podwright({empty, out}, at_epoch());
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.err, build_log(empty, "", 0, out));
}

TEST_P(NameOnScreen, RefusalAndDuplicateNameErrors) {
  const std::string base = path("caps");
  const std::string inside = base + "/" + name() + ".c";
  dir.write("caps/" + name() + ".c", "int x;\n");
  const RunResult refused = run_podwright({base, inside}, at_epoch());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, build_scanning(base) + refusing_to_overwrite(inside) + scan_failed());
  fs::remove(inside);

  // The folder sorts before the file whose name it is a start of.
  const std::string nested = "Block 2049\n";
  dir.write("caps/" + name() + ":x.4th", kNameBlock);
  dir.write("caps/" + name() + "/x.4th", nested);
  const RunResult twice = run_podwright({base, path("out.c")}, at_epoch());
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.err, build_scanning(base) + progress_line(name() + ":x.4th", nested) +
                           same_capsule_name(base + "/" + name() + "/x.4th",
                                             base + "/" + name() + ":x.4th", name() + ":x.4th") +
                           scan_failed());
}

// A folder that only root may enter, when the tool can run as nobody.
bool seal_for_nobody(const fs::path& folder) {
  if (geteuid() != 0) return false;
  fs::permissions(folder, fs::perms::owner_all);
  return true;
}

RunOptions as_nobody_when(bool nobody) {
  RunOptions options = at_epoch();
  options.as_nobody = nobody;
  return options;
}

TEST_P(NameOnScreen, LintLines) {
  const std::string base = path("caps-" + name());
  const std::string prefix = base + "/";
  dir.write("caps-" + name() + "/0-" + name() + ".4th", "");
  dir.write("caps-" + name() + "/1-" + name() + ".4th", kNameBlock);
  // A near miss, then a header without its line feed.
  dir.write("caps-" + name() + "/2-" + name() + ".4th", "block 2049\nBlock 2048");
  const bool sealed = seal_for_nobody(dir.mkdir("caps-" + name() + "/3-" + name()));

  const RunResult lint = run_podwright({"--lint", base}, as_nobody_when(sealed));
  EXPECT_EQ(lint.status, 1);
  const std::string failing = prefix + "2-" + name() + ".4th";
  EXPECT_EQ(lint.err, lint_scanning(base) + lint_pass_empty(prefix + "0-" + name() + ".4th") +
                          lint_pass(prefix + "1-" + name() + ".4th") +
                          not_read_as_header(failing, 1, NearMissReason::kCase, "block 2049...") +
                          unterminated_line(failing, 2) + lint_fail(failing, 1) +
                          (sealed ? lint_cannot_read(prefix + "3-" + name(), EACCES) : "") +
                          lint_summary(3, 1, sealed ? 2 : 1));
  if (!sealed) std::cout << "the unreadable folder's line needs root\n";
}

TEST_P(NameOnScreen, ManifestLines) {
  const std::string base = path("caps-" + name());
  const std::string prefix = base + "/";
  // Too long for a capsule name, though each part fits a file name.
  const std::string long_name =
      "0-" + name() + "/" + std::string(255, 'y') + "/" + std::string(251, 'z') + ".4th";
  dir.write("caps-" + name() + "/" + long_name, kNameBlock);
  std::string many;
  for (int n = 2048; n < 2048 + 65; ++n) many += "Block " + std::to_string(n) + "\n";
  dir.write("caps-" + name() + "/1-" + name() + ".4th", many);
  const bool sealed = seal_for_nobody(dir.mkdir("caps-" + name() + "/2-" + name()));
  fs::permissions(dir.mkdir("out"), fs::perms::all);
  const std::string report = path("out/" + name() + ".md");

  const RunResult manifest = run_podwright({"--manifest", base, report}, as_nobody_when(sealed));
  EXPECT_EQ(manifest.status, 0);
  EXPECT_EQ(manifest.err,
            name_too_long(long_name) + too_many_block_numbers(prefix + "1-" + name() + ".4th") +
                (sealed ? manifest_skipping(prefix + "2-" + name(), SkipReason::kCannotRead, EACCES)
                        : "") +
                manifest_written(report, 1));
  EXPECT_NE(read_file(report).find("| " + manifest_name_cell("1-" + name() + ".4th") + " | "),
            std::string::npos);
}

TEST_P(NameOnScreen, DependencyFileErrors) {
  const std::string base = path("caps");
  dir.write("caps/a.4th", kNameBlock);
  const std::string depfile = base + "/" + name() + ".d";
  const RunResult refused = run_podwright({"--depfile", depfile, base, path("out.c")}, at_epoch());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            GetParam().listable ? depfile_inside_tree(depfile) : cannot_name_in_depfile(depfile));
  EXPECT_FALSE(fs::exists(path("out.c")));
}

TEST_P(NameOnScreen, UsageAndItsReasonUnderSuchAProgramName) {
  // The reason line shows the word it did not know in the same form.
  const RunResult wrong = run_program(podwright_binary(), {name(), "--" + name()});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err, unknown_option("--" + name()) + usage(name()));

  const RunResult bare = run_program(podwright_binary(), {name()});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.err, usage(name()));

  const RunResult help = run_program(podwright_binary(), {name(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage(name()));
  EXPECT_EQ(help.err, "");
}

TEST_P(NameOnScreen, SourceDateEpochError) {
  dir.write("caps/a.4th", kNameBlock);
  RunOptions options;
  options.env = {"SOURCE_DATE_EPOCH=" + name()};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{path("caps"), path("out.c")},
        std::vector<std::string>{"--manifest", path("caps")}}) {
    const RunResult run = run_podwright(args, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, bad_source_date_epoch(name()));
  }
  EXPECT_FALSE(fs::exists(path("out.c")));
}

INSTANTIATE_TEST_SUITE_P(Names, NameOnScreen, ::testing::ValuesIn(kDisplayNames),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace podwright::testing
