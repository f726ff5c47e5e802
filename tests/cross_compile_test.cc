// The generated source compiled for other 64-bit kernels than the build
// machine's: a little-endian aarch64 through the Debian cross gcc, and
// through clang aarch64, riscv64 and the big-endian s390x and powerpc64.
// Kernels are freestanding, so no C library of the target is needed: the
// compilers' own <stdint.h> serves the example header. Each compile gets
// -Wall -Wextra -Werror, and static assertions check that the compiler sees
// every arena byte and one descriptor and one name per capsule.
//
// 32-bit targets are left out on purpose: they cannot compile the file at
// all, because .arena_base takes the arena's address through a 64-bit
// integer in a constant initializer (see README, "Targets").
#include <gtest/gtest.h>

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
  // static assertions on what the compiler counted.
  void expect_compiles(const TempDir& tree, std::size_t arena_size, std::size_t count) const {
    TempDir work;
    const std::string generated = (work.path() / "capsules.c").string();
    const RunResult build = run_podwright({tree.str(), generated}, at_epoch());
    ASSERT_EQ(build.status, 0) << build.err;

    auto assertion = [](const std::string& expression, std::size_t value) {
      return "_Static_assert(" + expression + " == " + std::to_string(value) + ", \"" + expression +
             "\");\n";
    };
    const std::string checked =
        work.write(
                "checked.c",
                "#include \"capsules.c\"\n" + assertion("sizeof capsule_arena", arena_size) +
                    assertion("sizeof capsule_descriptors / sizeof capsule_descriptors[0]", count) +
                    assertion("sizeof capsule_names / sizeof capsule_names[0]", count))
            .string();
    std::vector<std::string> args = {GetParam().program};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    args.insert(args.end(), {"-ffreestanding", "-std=gnu11", "-O2", "-Wall", "-Wextra", "-Werror",
                             "-I" + std::string(PODWRIGHT_SOURCE_DIR) + "/examples/include", "-c",
                             checked, "-o", (work.path() / "checked.o").string()});
    const RunResult compiled = run_program(compiler_, args);
    EXPECT_EQ(compiled.status, 0) << compiled.err.substr(0, 4000);
  }

 private:
  std::string compiler_;
};

TEST_P(CrossCompile, CapsulesWithOddNames) {
  TempDir tree;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"init.4th", "Block 2048\n: x ;\n"},
      {"core/logo.bin", std::string("\x89PNG\r\n\x1a\n\0\0\0\x10\xde\xad\xbe\xef\xff", 17)},
      {"say\"hi\"\\x41.bin", "quote, backslash, hex digits"},
      {"bidi-\xE2\x80\xAE-evil.bin", "right-to-left override"},
      {"ctl\x1b\r\n\x7f\xff\xc0\xaf.bin", "controls and broken UTF-8"},
      {"caf\xC3\xA9-\xE6\x97\xA5.bin", "ordinary UTF-8"},
  };
  std::size_t arena_size = 0;
  for (const auto& [path, contents] : files) {
    tree.write(path, contents);
    arena_size += contents.size();
  }
  expect_compiles(tree, arena_size, files.size());
}

TEST_P(CrossCompile, EmptyTree) {
  TempDir tree;
  expect_compiles(tree, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, CrossCompile,
    ::testing::Values(
        CrossCompiler{"aarch64_gcc", "aarch64-linux-gnu-gcc", "gcc-aarch64-linux-gnu", {}},
        CrossCompiler{"aarch64_clang", "clang", "clang", {"--target=aarch64-linux-gnu"}},
        CrossCompiler{"riscv64_clang", "clang", "clang", {"--target=riscv64-linux-gnu"}},
        CrossCompiler{"s390x_big_endian_clang", "clang", "clang", {"--target=s390x-linux-gnu"}},
        CrossCompiler{
            "powerpc64_big_endian_clang", "clang", "clang", {"--target=powerpc64-linux-gnu"}}),
    [](const ::testing::TestParamInfo<CrossCompiler>& info) { return info.param.label; });

}  // namespace
}  // namespace podwright::testing
