// Runs that write the same output and dependency file overlap (make -j
// with two targets, two terminals, a CI retry beside a stale job). Each
// file is replaced whole, but without taking turns one run's dependency
// file could end up beside another run's source: make would then judge the
// source by the dates of the other tree's files. Runs writing into one
// folder take turns (the folder lock), so the pair always comes from one
// run.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

struct FormCase {
  const char* label;
  std::vector<std::string> form;  // the words before the tree and the output
  const char* output;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.label; }

class OverlappingRuns : public ::testing::TestWithParam<FormCase> {};

// Four runs at once, two on each of two trees, round after round: the
// dependency file always lists the tree whose capsules the source holds.
TEST_P(OverlappingRuns, LeaveTheSourceAndItsDependencyFileFromOneRun) {
  TempDir dir;
  // A block file (all that a manifest reads) and enough other files that
  // writing a source takes a while after the dependency file is written.
  for (const std::string tree : {"alpha", "beta"}) {
    dir.write(tree + "/" + tree + "0.4th", "Block 2048\n");
    for (int i = 1; i < 30; ++i) {
      dir.write(tree + "/" + tree + decimal(i) + ".bin",
                pattern(2000, static_cast<unsigned>(i + (tree == "beta" ? 100 : 0))));
    }
  }
  dir.mkdir("out");
  const std::string output = std::string("out/") + GetParam().output;
  RunOptions options = at_epoch();
  options.cwd = dir.str();
  auto arguments = [&](const std::string& tree) {
    std::vector<std::string> args = {"--depfile", "out/o.d"};
    args.insert(args.end(), GetParam().form.begin(), GetParam().form.end());
    args.insert(args.end(), {tree, output});
    return args;
  };
  int mixed = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<RunResult> results(4);
    std::vector<std::thread> runs;
    for (int i = 0; i < 4; ++i) {
      runs.emplace_back([&, i] {
        results[i] = run_podwright(arguments(i % 2 == 0 ? "alpha" : "beta"), options);
      });
    }
    for (std::thread& run : runs) run.join();
    for (const RunResult& result : results) ASSERT_EQ(result.status, 0) << result.err;
    const std::string list = read_file(dir.path() / "out/o.d");
    const std::string source = read_file(dir.path() / output);
    const bool lists_alpha = list.find(" alpha \\\n") != std::string::npos;
    const bool lists_beta = list.find(" beta \\\n") != std::string::npos;
    ASSERT_NE(lists_alpha, lists_beta) << list;
    const bool holds_alpha = source.find("alpha0.4th") != std::string::npos;
    const bool holds_beta = source.find("beta0.4th") != std::string::npos;
    ASSERT_NE(holds_alpha, holds_beta);
    if (lists_alpha != holds_alpha) ++mixed;
  }
  EXPECT_EQ(mixed, 0) << "of " << kRounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(Forms, OverlappingRuns,
                         ::testing::Values(FormCase{"ByteList", {}, "o.c"},
                                           FormCase{"StringArena", {"--string-arena"}, "o.c"},
                                           FormCase{"IncbinArena", {"--incbin-arena"}, "o.c"},
                                           FormCase{"Manifest", {"--manifest"}, "o.md"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace podwright::testing
