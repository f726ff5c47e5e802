#include "capsules/capsule_collect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "depfile/walk_inputs.h"
#include "expected_text.h"
#include "hash/xxhash64.h"
#include "test_support.h"
#include "tree/source_tree.h"
#include "tree/tree_walk.h"

namespace podwright {
namespace {

using testing::TempDir;

std::string bytes_of(const CapsuleTable& table, std::size_t index) {
  std::string bytes;
  read_capsule_bytes(table, index, [&](std::span<const unsigned char> piece) {
    bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  });
  return bytes;
}

// Each way of holding the bytes gives the same table, hands the writer the
// files' bytes, and notes every folder and file the walk read, in walk order.
TEST(CapsuleCollector, HoldsOrReadsAgainTheSameCapsules) {
  TempDir dir;
  const std::string init = "Block 2048\n: x ;\n";
  const std::string logo(300000, 'L');  // more than one read piece
  dir.write("caps/init.4th", init);
  dir.write("caps/core/logo.bin", logo);
  dir.write("caps/empty.bin", "");
  const std::string base = dir.str() + "/caps/";
  const std::string root = dir.str() + "/caps";
  for (const PayloadHeld held : {PayloadHeld::kInMemory, PayloadHeld::kReadAgain}) {
    SCOPED_TRACE(held == PayloadHeld::kInMemory ? "in memory" : "read again");
    const SourceTree tree(base.c_str());
    const auto table = std::make_unique<CapsuleTable>();
    table->payload_held = held;
    WalkInputs walked;
    CapsuleCollector collector(tree, *table, walked, ProgressLines(false));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(walk(tree, collector), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              testing::skipping_empty_file(root + "/empty.bin"));

    ASSERT_EQ(table->capsule_count, 2);
    EXPECT_STREQ(table->capsules[0].name, "core:logo.bin");
    EXPECT_EQ(table->capsules[0].flags, kFlagsPayload);
    EXPECT_STREQ(table->capsules[1].name, "init.4th");
    EXPECT_EQ(table->capsules[1].flags, kFlagsInit);
    EXPECT_EQ(table->capsules[1].hash, xxhash64(init.data(), init.size(), 0));
    EXPECT_EQ(table->capsules[0].data == nullptr, held == PayloadHeld::kReadAgain);
    EXPECT_EQ(bytes_of(*table, 0), logo);
    EXPECT_EQ(bytes_of(*table, 1), init);
    // The empty file was read too: once filled, it is a capsule.
    EXPECT_EQ(walked.inputs(),
              (std::vector<std::string>{base, root + "/core", root + "/core/logo.bin",
                                        root + "/empty.bin", root + "/init.4th"}));
    EXPECT_TRUE(walked.complete());
  }
}

// The kernel finds a capsule by its name: a second file of one name stops
// the build, naming both.
TEST(CapsuleCollector, TwoFilesOfOneNameStopTheBuild) {
  TempDir dir;
  dir.write("caps/a/b", "first");
  dir.write("caps/a:b", "second");
  const std::string base = dir.str() + "/caps";
  const SourceTree tree(base.c_str());
  const auto table = std::make_unique<CapsuleTable>();
  WalkInputs walked;
  CapsuleCollector collector(tree, *table, walked, ProgressLines(false));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(walk(tree, collector), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            testing::same_capsule_name(base + "/a/b", base + "/a:b", "a:b"));
  EXPECT_EQ(table->capsule_count, 1);
}

}  // namespace
}  // namespace podwright
