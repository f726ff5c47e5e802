// One tree, one output: the same files, created in different orders and on
// different file systems (which list a folder's entries in different
// orders), give byte-identical generated sources, lint runs and manifests.
#include <gtest/gtest.h>
#include <sys/statfs.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

constexpr long kTmpfsMagic = 0x01021994;

RunOptions at_epoch_for_a_minute() {
  RunOptions options;
  options.timeout_seconds = 60;
  return at_epoch(options);
}

struct WalkFile {
  std::string relative;
  std::string contents;
};

// Enough entries per folder that no file system lists them in creation
// order by chance.
std::vector<WalkFile> sample_files() {
  std::vector<WalkFile> files;
  for (int i = 0; i < 24; ++i) {
    const std::string n = std::to_string(i);
    files.push_back(
        {"blk" + n + ".4th", "Block " + std::to_string(2048 + i) + "\n: w" + n + " ;\n"});
    files.push_back({"data/p" + n + ".bin", "payload " + n});
    files.push_back({"core/sub" + std::to_string(i % 3) + "/x" + n + ".4th",
                     "Block " + std::to_string(3000 + i % 5) + "\n"});
  }
  files.push_back({"init.4th", "Block 2048\n"});
  files.push_back({"Zeta.bin", "upper case sorts first"});
  return files;
}

enum class Order { kForward, kReversed, kShuffled };

void create(const fs::path& root, std::vector<WalkFile> files, Order order) {
  if (order == Order::kReversed) std::reverse(files.begin(), files.end());
  if (order == Order::kShuffled) std::shuffle(files.begin(), files.end(), std::mt19937(7));
  for (const WalkFile& file : files) {
    fs::create_directories((root / file.relative).parent_path());
    std::FILE* out = std::fopen((root / file.relative).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.contents.data(), 1, file.contents.size(), out);
    std::fclose(out);
  }
}

struct Outputs {
  std::string source;
  std::string build_err;
  std::string lint_err;
  std::string manifest;
};

// Runs every mode with the tree at `root`, always under the same working
// directory and argument, so that only the listing order could differ.
Outputs run_all(const fs::path& root, const fs::path& out_dir) {
  RunOptions options = at_epoch_for_a_minute();
  options.cwd = root.parent_path().string();
  const std::string caps = root.filename().string();
  const std::string out = (out_dir / "out.c").string();
  Outputs outputs;
  RunResult build = run_podwright({caps, out}, options);
  EXPECT_EQ(build.status, 0) << build.err;
  outputs.source = read_file(out);
  // The output path differs from tree to tree; all before it must not.
  EXPECT_TRUE(build.err.ends_with(wrote(out))) << build.err;
  outputs.build_err = build.err.substr(0, build.err.size() - wrote(out).size());
  RunResult lint = run_podwright({"--lint", caps}, options);
  EXPECT_EQ(lint.status, 0) << lint.err;
  outputs.lint_err = lint.err;
  RunResult manifest = run_podwright({"--manifest", caps}, options);
  EXPECT_EQ(manifest.status, 0) << manifest.err;
  outputs.manifest = manifest.out;
  return outputs;
}

bool on_tmpfs(const fs::path& path) {
  struct statfs info;
  return statfs(path.c_str(), &info) == 0 && info.f_type == kTmpfsMagic;
}

TEST(WalkOrder, SameTreeGivesSameOutputOnDiskAndTmpfsInAnyCreationOrder) {
  TempDir disk;
  std::vector<fs::path> parents = {disk.path()};
  std::error_code ignored;
  fs::path shm_root;
  if (on_tmpfs("/dev/shm") && !on_tmpfs(disk.path())) {
    char pattern[] = "/dev/shm/podwright-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    shm_root = pattern;
    parents.push_back(shm_root);
  }

  std::vector<Outputs> all;
  std::vector<std::string> labels;
  for (const fs::path& parent : parents) {
    for (Order order : {Order::kForward, Order::kReversed, Order::kShuffled}) {
      const fs::path tree = parent / fs::path("t").concat(decimal(all.size()));
      create(tree / "caps", sample_files(), order);
      all.push_back(run_all(tree / "caps", tree));
      labels.push_back(parent.string());
      labels.back() += " order " + decimal(static_cast<int>(order));
    }
  }
  if (!shm_root.empty()) fs::remove_all(shm_root, ignored);

  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].source, all[0].source) << labels[i];
    EXPECT_EQ(all[i].build_err, all[0].build_err) << labels[i];
    EXPECT_EQ(all[i].lint_err, all[0].lint_err) << labels[i];
    EXPECT_EQ(all[i].manifest, all[0].manifest) << labels[i];
  }
  // And that one order is byte order of names, folder by folder, which is
  // how paths compare element by element.
  std::vector<WalkFile> files = sample_files();
  std::sort(files.begin(), files.end(), [](const WalkFile& a, const WalkFile& b) {
    return fs::path(a.relative) < fs::path(b.relative);
  });
  std::string progress, passes;
  std::vector<ManifestRecord> records;
  int block_files = 0;
  for (const WalkFile& file : files) {
    const std::string name = capsule_name(file.relative);
    progress += progress_line(name, file.contents,
                              name == "init.4th" ? CapsuleKind::kInit : CapsuleKind::kPayload);
    if (!name.ends_with(".4th")) continue;
    ++block_files;
    passes += lint_pass("caps/" + file.relative);
    records.push_back({name, file.contents, std::stoi(file.contents.substr(6))});
  }
  EXPECT_EQ(all[0].build_err,
            build_scanning("caps") + progress + collected(static_cast<int>(files.size())));
  EXPECT_EQ(all[0].lint_err, lint_scanning("caps") + passes + lint_summary(block_files, 0, 0));
  EXPECT_EQ(all[0].manifest, manifest_report(records));
  if (shm_root.empty()) GTEST_SKIP() << "no tmpfs at /dev/shm to compare with";
}

TEST(WalkOrder, BuildMeetsTheFirstErrorInNameOrder) {
  TempDir dir;
  // Created last-first, so a listing in creation order would meet b first;
  // the folder "a" sorts before "a.4th", so its file comes first of all.
  create(dir.path() / "caps",
         {{"b.4th", "Block 1\n"}, {"a/x.4th", "Block 2\n"}, {"a.4th", "Block 3\n"}},
         Order::kForward);
  const std::string caps = dir.str() + "/caps";
  RunResult build = run_podwright({caps, dir.str() + "/out.c"}, at_epoch_for_a_minute());
  EXPECT_EQ(build.status, 1);
  EXPECT_EQ(build.err, build_scanning(caps) + block_out_of_range(caps + "/a/x.4th", 1, 2) +
                           violations_stop_build(caps + "/a/x.4th", 1) + scan_failed());
}

}  // namespace
}  // namespace podwright::testing
