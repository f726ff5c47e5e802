#include "depfile/dependency_file.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace podwright {
namespace {

struct ListableCase {
  // A std::string rather than a C string, so a case with an embedded NUL keeps its full length.
  std::string path;
  bool listable;
};

// Every byte outside letters, digits, "._-+,@/", space and 0x80-0xFF is refused. This includes DEL
// and the NUL kept by the explicit length of 8.
const ListableCase kListableCases[] = {
    {"caps/core/init.4th", true},  {"/abs/Caps_1/a-b+c,d@e.bin", true},
    {"caps/two  spaces", true},    {"caps/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.4th", true},
    {"caps/\x80\xff", true},       {"", false},
    {"caps/a#b", false},           {"caps/a$b", false},
    {"caps/$(HOME)", false},       {"caps/a:b", false},
    {"caps/a;b", false},           {"caps/a=b", false},
    {"caps/a%b", false},           {"caps/a\\b", false},
    {"caps/a\nb", false},          {"caps/a\tb", false},
    {"caps/x;touch PWNED", false}, {"caps/a*b", false},
    {"caps/a?b", false},           {"caps/[ab]", false},
    {"caps/a|b", false},           {"caps/~a", false},
    {"caps/'a'", false},           {"caps/\"a\"", false},
    {"caps/(a)", false},           {"caps/a{b}", false},
    {"caps/a!b", false},           {"caps/a&b", false},
    {"caps/a<b>", false},          {"caps/a`b", false},
    {"caps/a^b", false},           {std::string("caps/a\0b", 8), false},
    {"caps/a\x7f", false},
};

// Listable bytes in a shape GNU make reads as something else: a trailing
// space runs into its line joining (one inside does not), and a single
// dot-name, once make drops the leading "./"s, is a special target or a
// suffix rule to it (below a folder it is a file).
const ListableCase kShapeCases[] = {
    {"caps/notes ", false},
    {"caps/two  ", false},
    {"caps/dir /x.bin", true},
    {"caps/ a", true},
    {".IGNORE", false},
    {"./.IGNORE", false},
    {"././.SILENT", false},
    {".//.POSIX", false},
    {"./.c.o", false},
    {".sh", false},
    {"caps/.IGNORE", true},
    {"./caps/.c", true},
    {".hidden/x", true},
    {".", true},
    {"..", true},
    {"./..", true},
    {"./", true},
    {"../x", true},
};

TEST(DependencyFile, ListsOnlyPathsThatMakeAndNinjaReadBackExactly) {
  // Both tables go through one loop, each viewed as a span of the same case type.
  for (const auto& cases : {std::span<const ListableCase>(kListableCases),
                            std::span<const ListableCase>(kShapeCases)}) {
    for (const ListableCase& c : cases) {
      EXPECT_EQ(is_listable(c.path), c.listable) << "path \"" << c.path << "\"";
    }
  }
}

TEST(DependencyFile, OneRuleAndAnEmptyRulePerInput) {
  const std::vector<std::string> inputs = {"caps", "caps/core", "caps/core/init.4th", "caps/a b"};
  EXPECT_EQ(dependency_rules("build/out.c", inputs, "out.d.unlisted"),
            "build/out.c: \\\n"
            " caps \\\n"
            " caps/core \\\n"
            " caps/core/init.4th \\\n"
            " caps/a\\ b\n"
            "\n"
            "caps:\n"
            "\n"
            "caps/core:\n"
            "\n"
            "caps/core/init.4th:\n"
            "\n"
            "caps/a\\ b:\n");
}

TEST(DependencyFile, UnlistablePathsGiveOneStandInThatNeverExists) {
  const std::vector<std::string> inputs = {"caps", "caps/a:b", "caps/ok", "caps/x;touch PWNED"};
  EXPECT_EQ(dependency_rules("out c", inputs, "out.d.unlisted"),
            "out\\ c: \\\n"
            " caps \\\n"
            " caps/ok \\\n"
            " out.d.unlisted\n"
            "\n"
            "caps:\n"
            "\n"
            "caps/ok:\n"
            "\n"
            "out.d.unlisted:\n");
}

TEST(DependencyFile, TheCurrentFolderSpelledWithSlashesIsWrittenAsADot) {
  const std::vector<std::string> inputs = {"./", ".//", "././", ".//x"};
  // "./", ".//" and "././" are empty once their leading "./" and slashes are dropped, so each is
  // written ".". ".//x" still leaves "x" and is kept as given.
  EXPECT_EQ(dependency_rules("out.c", inputs, "d.unlisted"),
            "out.c: \\\n . \\\n . \\\n . \\\n .//x\n\n.:\n\n.:\n\n.:\n\n.//x:\n");
}

TEST(DependencyFile, AListThatMissesAnInputAlwaysNamesTheStandIn) {
  const std::vector<std::string> inputs = {"caps"};
  EXPECT_EQ(dependency_rules("out.c", inputs, "d.unlisted", Unlisted::kAlways),
            "out.c: \\\n caps \\\n d.unlisted\n\ncaps:\n\nd.unlisted:\n");
  // With no inputs and the default mode nothing is listed, so both loops are skipped and only the
  // bare target line remains.
  EXPECT_EQ(dependency_rules("out.c", {}, "d.unlisted"), "out.c:\n");
}

}  // namespace
}  // namespace podwright
