// The generated source compiled for other 64-bit kernels than the build
// machine's: a little-endian aarch64 through the Debian cross gcc, and
// through clang aarch64, riscv64 and the big-endian s390x and powerpc64.
// Kernels are freestanding, so no C library of the target is needed: the
// compilers' own <stdint.h> serves the example header. Each compile gets
// -Wall -Wextra -Werror, and static assertions check that the compiler sees
// every arena byte and one descriptor and one name per capsule. The incbin
// form's arena is read back from each object with objcopy.
//
// 32-bit targets are left out on purpose: they cannot compile the file at
// all, because .arena_base takes the arena's address through a 64-bit
// integer in a constant initializer (see doc/manual.md, "Targets: 64-bit only").
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

struct CrossCompiler {
  const char* label;
  const char* program;
  const char* package;  // that installs `program` on Debian
  std::vector<std::string> flags;
  const char* elf;  // the object's format for objcopy: elf64-little or elf64-big
};

void PrintTo(const CrossCompiler& c, std::ostream* os) { *os << c.label; }

class CrossCompile : public ::testing::TestWithParam<CrossCompiler> {
 protected:
  void SetUp() override {
    compiler_ = find_program(GetParam().program);
    if (compiler_.empty()) {
      GTEST_SKIP() << GetParam().program << " is not installed (Debian package "
                   << GetParam().package << ")";
    }
  }

  // Generates the source for `tree` and compiles it for the target, with
  // static assertions on what the compiler counted. The incbin form's arena
  // is no array the compiler sees: its bytes are read back from the object
  // instead, and must be `arena`.
  void expect_compiles(const TempDir& tree, const std::string& arena, std::size_t count,
                       bool incbin = false, std::uint32_t alignment = 1) const {
    TempDir work;
    const std::string generated = (work.path() / "capsules.c").string();
    std::vector<std::string> tool_args = {tree.str(), generated};
    if (incbin) tool_args.insert(tool_args.begin(), "--incbin-arena");
    if (alignment != 1) tool_args.insert(tool_args.begin(), {"--align", std::to_string(alignment)});
    const RunResult build = run_podwright(tool_args, at_epoch());
    ASSERT_EQ(build.status, 0) << build.err;

    auto assertion = [](const std::string& expression, std::size_t value) {
      return "_Static_assert(" + expression + " == " + std::to_string(value) + ", \"" + expression +
             "\");\n";
    };
    const std::string checked =
        work.write(
                "checked.c",
                "#include \"capsules.c\"\n" +
                    (incbin ? "" : assertion("sizeof capsule_arena", arena.size())) +
                    (incbin || alignment == 1
                         ? ""
                         : assertion("__alignof__(capsule_arena)", alignment)) +
                    assertion("sizeof capsule_descriptors / sizeof capsule_descriptors[0]", count) +
                    assertion("sizeof capsule_names / sizeof capsule_names[0]", count))
            .string();
    const std::string object = (work.path() / "checked.o").string();
    std::vector<std::string> args = {GetParam().program};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    args.insert(args.end(),
                {"-ffreestanding", "-std=gnu11", "-O2", "-Wall", "-Wextra", "-Werror",
                 "-I" + std::string(PODWRIGHT_SOURCE_DIR) + "/examples/include",
                 "-DCAPSULE_ARENA_DIR=\"" + work.str() + "/\"", "-c", checked, "-o", object});
    const RunResult compiled = run_program(compiler_, args);
    ASSERT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
    if (incbin) {
      EXPECT_EQ(arena_in_object(object, work, alignment), hex_of(arena));
    }
  }

  // The bytes of capsule_arena in the object, as hex: where and how long
  // the symbol is (nm), then those bytes of its section (objcopy).
  // The symbol must lie at a multiple of `alignment` in its section.
  std::string arena_in_object(const std::string& object, const TempDir& work,
                              std::uint32_t alignment) const {
    const std::string nm = find_program("nm"), objcopy = find_program("objcopy");
    if (nm.empty() || objcopy.empty()) return "nm and objcopy are not installed (binutils)";
    const RunResult symbols = run_program(nm, {"nm", "-S", "--defined-only", object});
    // "value size type name", or "value type name" for a symbol of no size.
    std::istringstream lines(symbols.out);
    std::string line, value, size = "0", type;
    bool found = false;
    while (!found && std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> fields;
      for (std::string word; words >> word;) fields.push_back(word);
      if (fields.size() < 3 || fields.back() != "capsule_arena") continue;
      found = true;
      value = fields[0];
      type = fields[fields.size() - 2];
      if (fields.size() == 4) size = fields[1];
    }
    if (!found) return "no capsule_arena in: " + symbols.out;
    if (type != "R" && type != "r") return "capsule_arena is not read-only: " + type;
    const std::string section = (work.path() / "rodata.bin").string();
    const RunResult copied = run_program(objcopy, {"objcopy", "-I", GetParam().elf, "-O", "binary",
                                                   "--only-section=.rodata", object, section});
    if (copied.status != 0) return "objcopy failed: " + copied.err;
    const std::string bytes = read_file(section);
    const std::size_t at = std::stoull(value, nullptr, 16), length = std::stoull(size, nullptr, 16);
    if (at + length > bytes.size()) return "capsule_arena lies past .rodata";
    if (at % alignment != 0) return "capsule_arena lies at " + value + " in .rodata";
    return hex_of(bytes.substr(at, length));
  }

 private:
  std::string compiler_;
};

std::vector<std::pair<std::string, std::string>> odd_files() {
  return {
      {"init.4th", "Block 2048\n: x ;\n"},
      {"core/logo.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\x10\xde\xad\xbe\xef\xff", 17)},
      {"say\"hi\"\\x41.bin", "quote, backslash, hex digits"},
      {"bidi-\xE2\x80\xAE-evil.bin", "right-to-left override"},
      {"ctl\x1b\r\n\x7f\xff\xc0\xaf.bin", "controls and broken UTF-8"},
      {"caf\xC3\xA9-\xE6\x97\xA5.bin", "ordinary UTF-8"},
  };
}

TEST_P(CrossCompile, CapsulesWithOddNames) {
  for (bool incbin : {false, true}) {
    SCOPED_TRACE(incbin ? "--incbin-arena" : "byte list");
    TempDir tree;
    const auto files = odd_files();
    for (const auto& [path, contents] : files) tree.write(path, contents);
    // The walk's order: each folder's names in byte order.
    std::string arena;
    for (const char* path :
         {"bidi-\xE2\x80\xAE-evil.bin", "caf\xC3\xA9-\xE6\x97\xA5.bin", "core/logo.bin",
          "ctl\x1b\r\n\x7f\xff\xc0\xaf.bin", "init.4th", "say\"hi\"\\x41.bin"}) {
      for (const auto& [file, contents] : files) {
        if (file == path) arena += contents;
      }
    }
    expect_compiles(tree, arena, files.size(), incbin);
  }
}

// The same capsules 64 bytes apart: the zeros between them are part of the
// arena the target sees.
TEST_P(CrossCompile, AlignedCapsules) {
  for (bool incbin : {false, true}) {
    SCOPED_TRACE(incbin ? "--incbin-arena" : "byte list");
    TempDir tree;
    tree.write("a.bin", "seven b");
    tree.write("b/c.bin", std::string(65, 'c'));
    tree.write("d.bin", "d");
    const std::string arena =
        "seven b" + std::string(57, '\0') + std::string(65, 'c') + std::string(63, '\0') + "d";
    expect_compiles(tree, arena, 3, incbin, 64);
  }
}

TEST_P(CrossCompile, EmptyTree) {
  for (bool incbin : {false, true}) {
    SCOPED_TRACE(incbin ? "--incbin-arena" : "byte list");
    TempDir tree;
    expect_compiles(tree, "", 0, incbin);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CrossCompile,
    ::testing::Values(
        CrossCompiler{
            "aarch64_gcc", "aarch64-linux-gnu-gcc", "gcc-aarch64-linux-gnu", {}, "elf64-little"},
        CrossCompiler{
            "aarch64_clang", "clang", "clang", {"--target=aarch64-linux-gnu"}, "elf64-little"},
        CrossCompiler{
            "riscv64_clang", "clang", "clang", {"--target=riscv64-linux-gnu"}, "elf64-little"},
        CrossCompiler{
            "s390x_big_endian_clang", "clang", "clang", {"--target=s390x-linux-gnu"}, "elf64-big"},
        CrossCompiler{"powerpc64_big_endian_clang",
                      "clang",
                      "clang",
                      {"--target=powerpc64-linux-gnu"},
                      "elf64-big"}),
    [](const ::testing::TestParamInfo<CrossCompiler>& info) { return info.param.label; });

}  // namespace
}  // namespace podwright::testing
