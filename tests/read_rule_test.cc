// The read rule of os/aligned_read.h held by the whole program: each mode
// runs with a library loaded in front of the C library that logs every read
// of a regular file (see read_rule/read_rule_shim.c), and no read may land
// where its destination and file offset disagree modulo 64. The tree has
// files of odd sizes and lines of odd lengths, so that leftover lines and
// capsules packed one after another shift what follows them; each writer
// runs twice, the second time comparing with the output it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PODWRIGHT_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PODWRIGHT_TEST_SANITIZED 1
#endif
#endif

namespace podwright::testing {
namespace {

// Blocks of 16 content lines of 36 characters: valid, and 37 bytes a line,
// so that no read piece ends where a line does.
std::string block_file(int blocks) {
  std::string text;
  for (int b = 0; b < blocks; ++b) {
    text += "Block " + std::to_string(2048 + b) + "\n";
    for (int line = 0; line < 16; ++line) text += std::string(36, 'a' + line) + "\n";
  }
  return text;
}

struct ModeRun {
  const char* name;
  std::vector<std::string> args;  // after the tree and before the output
  bool writes;                    // names an output after the tree
  bool reads_back;                // the hashing thread reads the spool back
};

TEST(ReadRule, EveryReadOfAFileLandsWhereItsOffsetAgreesModulo64) {
#ifdef PODWRIGHT_TEST_SANITIZED
  GTEST_SKIP() << "a sanitizer runtime must come first among the loaded libraries";
#endif
  TempDir dir;
  const std::string tree = dir.mkdir("caps").string();
  dir.write("caps/init.4th", block_file(3));
  dir.write("caps/core/big.4th", block_file(400));  // about 240 KiB
  dir.write("caps/odd.bin", pattern(300001, 1));
  dir.write("caps/large.bin", pattern(700003, 2));
  dir.write("caps/small.bin", pattern(5000, 3));
  const ModeRun runs[] = {
      {"lint", {"--lint"}, false, false},
      {"manifest", {"--manifest"}, true, false},
      {"build", {}, true, false},
      {"incbin arena", {"--incbin-arena"}, true, true},
  };
  for (const ModeRun& run : runs) {
    const std::string output = dir.str() + "/out-" + std::to_string(&run - runs);
    for (int pass = 1; pass <= (run.writes ? 2 : 1); ++pass) {
      SCOPED_TRACE(std::string(run.name) + ", run " + std::to_string(pass));
      const std::string log = dir.str() + "/reads.log";
      std::filesystem::remove(log);
      RunOptions options = at_epoch();
      options.env.push_back(std::string("LD_PRELOAD=") + PODWRIGHT_READ_RULE_SHIM);
      options.env.push_back("READ_RULE_LOG=" + log);
      std::vector<std::string> args = run.args;
      args.push_back(tree);
      if (run.writes) args.push_back(output + (run.name == std::string("manifest") ? ".md" : ".c"));
      const RunResult result = run_podwright(args, options);
      ASSERT_EQ(result.status, 0) << result.err;
      const std::string reads = std::filesystem::exists(log) ? read_file(log) : "";
      EXPECT_NE(reads.find("ok "), std::string::npos) << "no read was seen";
      EXPECT_EQ(reads.find("misplaced"), std::string::npos) << reads;
      if (run.reads_back) {
        EXPECT_NE(reads.find("ok pread"), std::string::npos) << reads;
      }
    }
  }
}

}  // namespace
}  // namespace podwright::testing
