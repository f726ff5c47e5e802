// Memory and limits end a run with its messages and status, never with the
// OOM killer, an abort or a signal: a file larger than the machine's memory,
// an address-space limit (ulimit -v) and a file-size limit (ulimit -f). And
// a build's memory does not grow with its tree.
//
// Each run is a child with a time limit. A run that read a file larger than
// memory would wake the OOM killer for the whole machine, so even the test of
// the kernel's own overcommit refusal runs under an address-space limit;
// PayloadSlab's unit test checks the refusal without one. AddressSanitizer
// reserves terabytes of address space up front, which no ulimit -v admits,
// so the address-space cases are skipped in sanitizer builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "expected_text.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define PODWRIGHT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PODWRIGHT_TEST_ASAN 1
#endif
#endif

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

#ifdef PODWRIGHT_TEST_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::string kPrevious = "the previous output, which every failed run must leave alone\n";
const std::string kLimitBlock = "Block 2048\n: nip swap drop ;\n";

std::string all_but_last_line(const std::string& text) {
  const std::size_t end = text.rfind('\n', text.size() - 2);
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string with_address_limit(std::uint64_t kibibytes) {
  return "ulimit -v " + decimal(static_cast<long long>(kibibytes)) + "; " + kExecTool;
}

// A small tree with a block file and a payload file, and a previous output
// in a folder of its own.
class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("caps/a.4th", kLimitBlock);
    dir.write("caps/z.bin", std::string(65536, 'z'));
    dir.write("out/out.c", kPrevious);
  }

  std::vector<std::string> command(Mode mode) const { return mode_arguments(mode, caps, out); }

  void expect_previous_output_intact() const {
    EXPECT_EQ(read_file(out), kPrevious);
    EXPECT_EQ(folder_names(out_dir), std::vector<std::string>{"out.c"});
  }

  TempDir dir;
  const std::string caps = dir.str() + "/caps";
  const fs::path out_dir = dir.path() / "out";
  const std::string out = (out_dir / "out.c").string();
};

// --- a file that cannot be held in memory -----------------------------------------

enum class Huge {
  kLargerThanMemory,  // 4 × (RAM + swap), sparse; refused by the kernel's overcommit check
  kLargerThanLimit,   // 200 MiB, sparse, under a 160 MiB address-space limit
};

struct HugeCase {
  Huge huge;
  Mode mode;
};

void PrintTo(const HugeCase& c, std::ostream* os) {
  *os << (c.huge == Huge::kLargerThanMemory ? "larger than memory, " : "larger than the limit, ");
  PrintTo(c.mode, os);
}

std::string huge_label(const ::testing::TestParamInfo<HugeCase>& info) {
  const Mode mode = info.param.mode;
  return std::string(info.param.huge == Huge::kLargerThanMemory ? "LargerThanMemory"
                                                                : "LargerThanLimit") +
         (mode == Mode::kManifestToFile ? "Manifest" : mode_name(mode));
}

class HugeFile : public Limits, public ::testing::WithParamInterface<HugeCase> {};

TEST_P(HugeFile, EndsInTheModesReadFailure) {
  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit admits AddressSanitizer";
  const Mode mode = GetParam().mode;
  std::uint64_t size = std::uint64_t{200} << 20;
  std::uint64_t limit_kib = 160 << 10;
  if (GetParam().huge == Huge::kLargerThanMemory) {
    const int policy = overcommit_policy();
    if (policy != 0 && policy != 2) {
      GTEST_SKIP() << "vm.overcommit_memory is " << policy
                   << ": only policies 0 and 2 refuse a mapping larger than the machine";
    }
    const std::uint64_t ram = meminfo_bytes("MemTotal");
    ASSERT_GT(ram, 0u);
    size = 4 * (ram + meminfo_bytes("SwapTotal"));
    // Only a safety net should the overcommit check ever be bypassed: far
    // above what the run needs, far below the file.
    limit_kib = ram / 2 / 1024;
  }
  // The manifest's report leaves out a file it cannot read; that report is
  // the one of the tree without it.
  const std::string reference = dir.str() + "/reference.md";
  if (mode == Mode::kManifestToFile) {
    ASSERT_EQ(run_podwright({"--manifest", caps, reference}, at_epoch()).status, 0);
  }
  const std::string huge = caps + (mode == Mode::kBuild ? "/huge.bin" : "/huge.4th");
  { std::ofstream create(huge); }
  std::error_code error;
  fs::resize_file(huge, size, error);
  if (error)
    GTEST_SKIP() << "cannot make a sparse file of " << size << " bytes: " << error.message();

  RunResult result = run_podwright_in_shell(with_address_limit(limit_kib), command(mode));
  ASSERT_FALSE(result.timed_out);
  switch (mode) {
    case Mode::kBuild:
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, build_scanning(caps) + progress_line("a.4th", kLimitBlock) +
                                out_of_memory_reading(huge) + scan_failed());
      expect_previous_output_intact();
      break;
    case Mode::kManifestToFile:
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.err, manifest_skipping(huge, SkipReason::kReadFailed, ENOMEM) +
                                manifest_written(out, 1));
      EXPECT_EQ(read_file(out), read_file(reference));
      break;
    case Mode::kLint:
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, lint_scanning(caps) + lint_pass(caps + "/a.4th") +
                                lint_read_failed(huge, ENOMEM) + lint_summary(2, 0, 1));
      break;
    case Mode::kManifestToStdout:
      ADD_FAILURE() << "no case writes the report to standard output";
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HugeFile,
                         ::testing::Values(HugeCase{Huge::kLargerThanMemory, Mode::kBuild},
                                           HugeCase{Huge::kLargerThanMemory, Mode::kManifestToFile},
                                           HugeCase{Huge::kLargerThanMemory, Mode::kLint},
                                           HugeCase{Huge::kLargerThanLimit, Mode::kBuild},
                                           HugeCase{Huge::kLargerThanLimit, Mode::kManifestToFile},
                                           HugeCase{Huge::kLargerThanLimit, Mode::kLint}),
                         huge_label);

TEST_F(Limits, SmallTreeBuildsUnderTheSameAddressSpaceLimit) {
  // The limit of the cases above is not itself the failure.
  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit admits AddressSanitizer";
  RunResult result = run_podwright_in_shell(with_address_limit(160 << 10), command(Mode::kBuild));
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(
      read_file(out).starts_with("/*\n * capsule_generated.c — Generated Capsule Directory\n"));
}

// --- every address-space limit around the least a build needs -------------------

TEST_F(Limits, EveryAddressSpaceLimitEndsCleanly) {
  // Just below the least limit that a build fits in, some allocation fails
  // at each step: loading a file, the writer's buffer, the walk's own
  // bookkeeping. Whichever it is, the run must end in a message and status
  // 1 with the previous output intact, or write the whole output.
  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit admits AddressSanitizer";
  const std::string reference = dir.str() + "/reference.c";
  RunResult expected = run_podwright({caps, reference}, at_epoch());
  ASSERT_EQ(expected.status, 0);
  const std::string reference_text = read_file(reference);
  const std::string progress = all_but_last_line(expected.err);

  auto run_under = [&](std::uint64_t kib) {
    dir.write("out/out.c", kPrevious);
    return run_podwright_in_shell(with_address_limit(kib), command(Mode::kBuild));
  };
  std::uint64_t fails = 1 << 10, fits = 4 << 20;  // KiB: 1 MiB fails, 4 GiB fits
  ASSERT_EQ(run_under(fits).status, 0);
  while (fits - fails > 16) {
    const std::uint64_t middle = (fails + fits) / 2;
    (run_under(middle).status == 0 ? fits : fails) = middle;
  }
  // A build that reads its capsules again as it writes them fits in a few
  // MiB, where lower limits leave too little for the loader and the C++
  // runtime's own start (even --version ends in status 127 or an abort):
  // the scan starts where the tool runs at all.
  auto version_runs = [&](std::uint64_t kib) {
    return run_podwright_in_shell(with_address_limit(kib), {"--version"}).status == 0;
  };
  std::uint64_t no_start = 1 << 10, starts = fits;
  ASSERT_TRUE(version_runs(starts));
  while (starts - no_start > 16) {
    const std::uint64_t middle = (no_start + starts) / 2;
    (version_runs(middle) ? starts : no_start) = middle;
  }
  const std::uint64_t lowest = std::max(fits > (3 << 10) ? fits - (3 << 10) : 0, starts + 256);
  for (std::uint64_t kib = lowest; kib <= fits + 64; kib += 16) {
    SCOPED_TRACE("ulimit -v " + decimal(static_cast<long long>(kib)));
    RunResult result = run_under(kib);
    ASSERT_FALSE(result.timed_out);
    ASSERT_TRUE(result.status == 0 || result.status == 1)
        << "status " << result.status << " (-1: ended by a signal)\n"
        << result.err;
    if (result.status == 0) {
      EXPECT_EQ(read_file(out), reference_text);
      EXPECT_EQ(folder_names(out_dir), std::vector<std::string>{"out.c"});
      continue;
    }
    // The walk ends either at a file it has no memory for ("out of memory
    // reading") or on its own bookkeeping (the failed-scan line alone).
    const bool in_walk =
        result.err.starts_with(build_scanning(caps)) && result.err.ends_with(scan_failed());
    const bool at_write = result.err == progress + failed_to_write(out, ENOMEM);
    EXPECT_TRUE(in_walk || at_write) << result.err;
    expect_previous_output_intact();
  }
}

// --- a file-size limit ------------------------------------------------------------

class SizeLimit : public Limits, public ::testing::WithParamInterface<Mode> {};

TEST_P(SizeLimit, ReachesTheWriteErrorPath) {
  // No trap here: the tool itself must keep SIGXFSZ from ending it.
  for (int i = 0; i < 40; ++i) dir.write("caps/f" + decimal(10 + i) + ".4th", kLimitBlock);
  const std::string reference = dir.str() + "/reference";
  std::vector<std::string> args = command(GetParam());
  args.back() = reference;
  RunResult expected = run_podwright(args, at_epoch());
  ASSERT_EQ(expected.status, 0);
  ASSERT_GT(fs::file_size(reference), 2048u);

  RunResult result =
      run_podwright_in_shell(file_size_limit(4, SizeSignal::kLeftToTheTool), command(GetParam()));
  EXPECT_EQ(result.status, 1) << "-1: ended by a signal";
  EXPECT_EQ(result.err, all_but_last_line(expected.err) + failed_to_write(out, EFBIG));
  expect_previous_output_intact();
}

INSTANTIATE_TEST_SUITE_P(Modes, SizeLimit, ::testing::Values(Mode::kBuild, Mode::kManifestToFile),
                         [](const auto& info) {
                           return info.param == Mode::kBuild ? "Build" : "Manifest";
                         });

// --- memory that does not grow with the tree ----------------------------------------

TEST(FlatMemory, BuildOfA256MiBTreeStaysUnder24MiB) {
  // The C forms hold no capsule: each is checked and hashed as it is read,
  // then read again while it is written, through one buffer that only ever
  // has a piece touched. 256 capsules of 1 MiB, holes that take no disk;
  // the text goes to /dev/null, which takes no disk either. The bound is on
  // the address space (ulimit -v), which the resident set never exceeds:
  // the peak RSS of a child of this test program cannot be read, as Linux
  // counts the program's own pages, which the child had before its exec.
  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit admits AddressSanitizer";
  TempDir dir;
  const fs::path caps = dir.mkdir("caps");
  for (int i = 0; i < 256; ++i) {
    const fs::path file = dir.write("caps/" + decimal(1000 + i) + ".bin", decimal(i));
    fs::resize_file(file, std::uintmax_t{1} << 20);
  }
  RunResult result =
      run_podwright_in_shell(with_address_limit(24 << 10), {caps.string(), "/dev/null"});
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.err.ends_with("podwright: wrote /dev/null\n")) << result.err;
}

}  // namespace
}  // namespace podwright::testing
