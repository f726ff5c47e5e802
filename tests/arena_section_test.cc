// --arena-section as the kernel's build meets it: the object files that gcc,
// clang and the cross gcc of aarch64, powerpc64 (ELFv1) and riscv64 make of
// each form (read with readelf), for names kernels use, and
// a program linked with the section placed at an address of its own that
// reads its capsules from there.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

struct Section {
  std::string type;
  std::string flags;
  unsigned long alignment = 0;
};

struct ObjectFile {
  std::map<std::string, Section> sections;            // by name
  std::map<std::string, std::string> symbol_section;  // the section each symbol is defined in
  // The symbols defined in each section, by the section's name.
  std::map<std::string, std::vector<std::string>> section_symbols;
};

// What readelf tells of an object's sections and of the symbols defined in
// them.
ObjectFile read_object(const std::string& readelf, const std::string& object) {
  ObjectFile file;
  std::map<std::string, std::string> by_index;
  const RunResult sections = run_program(readelf, {"readelf", "-SW", object});
  std::istringstream lines(sections.out);
  for (std::string line; std::getline(lines, line);) {
    // "  [ 4] name type address offset size es [flags] link info align"
    const std::size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos ||
        line.find("Nr]") != std::string::npos) {
      continue;
    }
    std::istringstream words(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() < 9) continue;
    Section section;
    section.type = fields[1];
    section.flags = fields.size() >= 10 ? fields[6] : "";
    section.alignment = std::stoul(fields.back());
    file.sections[fields[0]] = section;
    by_index[std::to_string(std::stoul(line.substr(open + 1, close - open - 1)))] = fields[0];
  }
  const RunResult symbols = run_program(readelf, {"readelf", "-sW", object});
  std::istringstream symbol_lines(symbols.out);
  for (std::string line; std::getline(symbol_lines, line);) {
    // "  Num: Value Size Type Bind Vis Ndx Name"
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    if (fields.size() != 8 || by_index.count(fields[6]) == 0) continue;
    file.symbol_section[fields[7]] = by_index[fields[6]];
    if (fields[3] != "SECTION") file.section_symbols[by_index[fields[6]]].push_back(fields[7]);
  }
  return file;
}

struct Compiler {
  const char* label;
  const char* program;
  const char* package;  // the Debian package that installs it
  std::vector<std::string> flags;
};

void PrintTo(const Compiler& c, std::ostream* os) { *os << c.label; }

class ArenaSection : public ::testing::TestWithParam<Compiler> {
 protected:
  void SetUp() override {
    compiler_ = find_program(GetParam().program);
    readelf_ = find_program("readelf");
    if (compiler_.empty()) {
      GTEST_SKIP() << GetParam().program << " is not installed (Debian: " << GetParam().package
                   << ")";
    }
    if (readelf_.empty()) GTEST_SKIP() << "readelf is not installed (binutils)";
  }

  std::string compiler_, readelf_;
};

const std::vector<std::string> kForms = {"", "--string-arena", "--incbin-arena"};

// The arena, and only the arena, in the named section, which stays
// allocated, read-only, not executable and aligned as asked, whatever the
// code model and with each object in a section of its own; the accessors
// stay in .text. The names are a C identifier, the manual's example, and
// names kernels put read-only data in (.init.ramfs, .init.rodata,
// .release_fw) that an earlier list refused by prefix.
TEST_P(ArenaSection, TheArenaAloneGoesIntoAReadOnlySectionOfThatName) {
  TempDir tree, work;
  tree.write("a.bin", "seven b");
  tree.write("b.bin", std::string(300, 'b'));
  int run = 0;
  for (const std::string& form : kForms) {
    for (const std::string name :
         {".capsule_payload", "capsules", ".init.ramfs", ".init.rodata", ".release_fw"}) {
      const std::string source =
          (work.path() / ("capsules" + std::to_string(++run) + ".c")).string();
      std::vector<std::string> args = {"--arena-section", name, "--align", "64"};
      if (!form.empty()) args.push_back(form);
      args.insert(args.end(), {tree.str(), source});
      const RunResult built = run_podwright(args, at_epoch());
      ASSERT_EQ(built.status, 0) << built.err;
      // Every code model for the first two names; the section's flags come
      // from its name alone, so the kernels' names need one with and one
      // without a section for each object.
      const bool kernel_name = name.starts_with(".init") || name == ".release_fw";
      for (const std::string model : {"", "-fPIE", "-fPIC", "-fdata-sections"}) {
        if (kernel_name && (model == "-fPIE" || model == "-fPIC")) continue;
        SCOPED_TRACE(form + " " + name + " " + model);
        const std::string object = source + model + ".o";
        std::vector<std::string> cc = {GetParam().program};
        cc.insert(cc.end(), GetParam().flags.begin(), GetParam().flags.end());
        if (!model.empty()) cc.push_back(model);
        cc.insert(cc.end(),
                  {"-std=gnu11", "-O2", "-Wall", "-Wextra", "-Werror", "-ffreestanding",
                   "-I" + std::string(PODWRIGHT_SOURCE_DIR) + "/examples/include",
                   "-DCAPSULE_ARENA_DIR=\"" + work.str() + "/\"", "-c", source, "-o", object});
        const RunResult compiled = run_program(compiler_, cc);
        ASSERT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);

        const ObjectFile file = read_object(readelf_, object);
        ASSERT_EQ(file.sections.count(name), 1u) << "no one section " << name;
        const Section& section = file.sections.at(name);
        EXPECT_EQ(section.type, "PROGBITS");
        EXPECT_NE(section.flags.find('A'), std::string::npos) << section.flags;
        EXPECT_EQ(section.flags.find('W'), std::string::npos) << section.flags;
        EXPECT_EQ(section.flags.find('X'), std::string::npos) << section.flags;
        EXPECT_EQ(section.flags.find('T'), std::string::npos) << section.flags;
        EXPECT_GE(section.alignment, 64u);
        auto in = [&](const std::string& symbol) {
          auto found = file.symbol_section.find(symbol);
          return found == file.symbol_section.end() ? std::string("nowhere") : found->second;
        };
        EXPECT_EQ(in("capsule_arena"), name);
        // Nothing else defined there: the arena, the structure it aliases
        // when aligned, and the mapping symbol ("$d") by which aarch64 and
        // riscv64 mark data, which is no object.
        for (const std::string& symbol : file.section_symbols.at(name)) {
          if (!symbol.starts_with('$') && symbol != "capsule_arena_layout") {
            EXPECT_EQ(symbol, "capsule_arena");
          }
        }
        for (const char* other : {"capsule_descriptors", "capsule_names", "capsule_directory"}) {
          EXPECT_NE(in(other), name) << other;
        }
        for (const char* accessor :
             {"capsule_get_desc_count", "capsule_get_directory", "capsule_get_descriptors",
              "capsule_get_names", "capsule_get_arena"}) {
          // On powerpc64 ELFv1 a function's symbol is its descriptor, in
          // .opd; its code is in .text all the same.
          const std::string where = in(accessor);
          EXPECT_TRUE(where == ".text" ||
                      (where == ".opd" && GetParam().label == std::string("powerpc64_gcc")))
              << accessor << " in " << where;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Compilers, ArenaSection,
    ::testing::Values(
        Compiler{"gcc", "gcc", "gcc", {}}, Compiler{"clang", "clang", "clang", {}},
        Compiler{"aarch64_gcc", "aarch64-linux-gnu-gcc", "gcc-aarch64-linux-gnu", {}},
        Compiler{"powerpc64_gcc", "powerpc64-linux-gnu-gcc", "gcc-powerpc64-linux-gnu", {}},
        Compiler{"riscv64_gcc", "riscv64-linux-gnu-gcc", "gcc-riscv64-linux-gnu", {}}),
    [](const ::testing::TestParamInfo<Compiler>& info) { return info.param.label; });

// The kernel's linker puts the section where it wants it; here at a fixed
// address, and the program finds its capsules there, through the accessors
// and through the linker's __start_/__stop_ symbols of a section named like
// a C identifier.
TEST(ArenaSectionLink, CapsulesReadBackFromWhereTheLinkerPutTheSection) {
  const std::string gcc = find_program("gcc");
  if (gcc.empty()) GTEST_SKIP() << "gcc is not installed";
  TempDir tree, work;
  tree.write("a.bin", "seven b");
  tree.write("b.bin", "the second capsule");
  const fs::path reader = work.write("reader.c", R"(#include <stdio.h>
#include <string.h>
#include "lumenforge/capsule.h"

extern const uint8_t __start_capsules[], __stop_capsules[];

int main(void) {
  const CapsuleDesc *descs = capsule_get_descriptors();
  const uint8_t *arena = capsule_get_arena();
  printf("arena=%p start=%d beyond_arena=%d\n", (const void *)arena, arena == __start_capsules,
         (int)((uint64_t)(__stop_capsules - __start_capsules) -
               capsule_get_directory()->arena_size));
  for (uint32_t i = 0; i < capsule_get_desc_count(); ++i) {
    printf("%.*s\n", (int)descs[i].length, (const char *)arena + descs[i].offset);
  }
  return 0;
}
)");
  for (const std::string& form : kForms) {
    SCOPED_TRACE(form);
    const std::string source = (work.path() / ("capsules" + form + ".c")).string();
    std::vector<std::string> args = {"--align", "4096", "--arena-section", "capsules"};
    if (!form.empty()) args.push_back(form);
    args.insert(args.end(), {tree.str(), source});
    const RunResult built = run_podwright(args, at_epoch());
    ASSERT_EQ(built.status, 0) << built.err;
    const std::string program = source + ".out";
    const RunResult linked =
        run_program(gcc, {"gcc", "-std=gnu11", "-Wall", "-Wextra", "-Werror", "-no-pie",
                          "-I" + std::string(PODWRIGHT_SOURCE_DIR) + "/examples/include",
                          "-DCAPSULE_ARENA_DIR=\"" + work.str() + "/\"", source, reader.string(),
                          "-Wl,--section-start=capsules=0x7400000", "-o", program});
    ASSERT_EQ(linked.status, 0) << linked.err.substr(0, 4000);
    const RunResult ran = run_program(program, {program});
    EXPECT_EQ(ran.status, 0) << ran.err;
    // The string form's array ends with the zero byte of a literal, which
    // the arena's size leaves out.
    EXPECT_EQ(ran.out, std::string("arena=0x7400000 start=1 beyond_arena=") +
                           (form == "--string-arena" ? "1" : "0") +
                           "\nseven b\nthe second capsule\n");
  }
}

}  // namespace
}  // namespace podwright::testing
