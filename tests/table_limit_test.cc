// The fixed tables at and past their 256 entries, in every mode: a build
// stops at the first capsule past the limit and leaves any earlier output
// alone; lint keeps no table and so has no limit; the manifest lists the
// first 256 block files in name order, warns once for each one it leaves
// out and counts only those it listed, on standard output and in a file
// alike. The files are created in reverse name order, so a tool that kept
// whichever it met first in the folder's listing would keep other ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kLimit = 256;

// What file i of a case holds.
enum class Fill {
  kOneByte,    // "x": a payload capsule
  kSameBlock,  // every file claims block 2048
  kOwnBlock,   // file i claims block 2048 + i
  kRawCode,    // a block file that claims no block number
};

std::string contents_of(Fill fill, int i) {
  switch (fill) {
    case Fill::kOneByte:
      return "x";
    case Fill::kSameBlock:
      return "Block 2048\n: nip swap drop ;\n";
    case Fill::kOwnBlock:
      return "Block " + decimal(2048 + i) + "\n";
    case Fill::kRawCode:
      return "\\ raw\n";
  }
  return "";
}

int block_of(Fill fill, int i) {
  switch (fill) {
    case Fill::kSameBlock:
      return 2048;
    case Fill::kOwnBlock:
      return 2048 + i;
    case Fill::kOneByte:
    case Fill::kRawCode:
      break;
  }
  return kRawCapsule;
}

struct LimitCase {
  const char* label;
  Mode mode;
  int files;
  const char* name_format;  // printf format of file i's name, from its index
  Fill fill;
  bool earlier_output = false;  // an earlier run's output is at the output path
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.label; }

struct File {
  std::string name;
  std::string contents;
  int lbn;
};

class TableLimit : public ::testing::TestWithParam<LimitCase> {
 protected:
  // The case's files in name order, which is the order every mode meets them.
  std::vector<File> make_files() {
    const LimitCase& c = GetParam();
    std::vector<File> files;
    for (int i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, c.name_format, i);
      files.push_back({name, contents_of(c.fill, i), block_of(c.fill, i)});
    }
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.name < b.name; });
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
      dir.write("caps/" + file->name, file->contents);
    }
    return files;
  }

  RunResult run(const std::vector<std::string>& args) {
    RunOptions options;
    options.timeout_seconds = 60;
    RunResult result = run_podwright(args, at_epoch(options));
    EXPECT_FALSE(result.timed_out) << "podwright hung";
    return result;
  }

  TempDir dir;
  const std::string caps = dir.str() + "/caps";
};

TEST_P(TableLimit, PastTheLimit) {
  const LimitCase& c = GetParam();
  const std::vector<File> files = make_files();
  const std::size_t kept = std::min<std::size_t>(files.size(), kLimit);

  switch (c.mode) {
    case Mode::kBuild: {
      const std::string out = dir.str() + "/out.c";
      const std::string earlier = "earlier build\n";
      if (c.earlier_output) dir.write("out.c", earlier);
      RunResult result = run(mode_arguments(Mode::kBuild, caps, out));
      std::string lines;
      for (std::size_t i = 0; i < kept; ++i)
        lines += progress_line(files[i].name, files[i].contents);
      EXPECT_EQ(result.out, "");
      if (files.size() <= kept) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, build_log(caps, lines, static_cast<int>(kept), out));
        EXPECT_NE(read_file(out).find(" * Capsule count: " + decimal(kLimit) + "\n"),
                  std::string::npos);
        break;
      }
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err, build_scanning(caps) + lines + too_many_capsules() + scan_failed());
      if (c.earlier_output) {
        EXPECT_EQ(read_file(out), earlier);
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      break;
    }
    case Mode::kLint: {
      RunResult result = run(mode_arguments(Mode::kLint, caps));
      EXPECT_EQ(result.status, 0);
      EXPECT_EQ(result.out, "");
      std::string expected = lint_scanning(caps);
      for (const File& file : files) expected += lint_pass(caps + "/" + file.name);
      EXPECT_EQ(result.err, expected + lint_summary(c.files, 0, 0));
      break;
    }
    case Mode::kManifestToStdout:
    case Mode::kManifestToFile: {
      const bool to_file = c.mode == Mode::kManifestToFile;
      const std::string report = dir.str() + "/out.md";
      RunResult result = run(mode_arguments(c.mode, caps, report));
      EXPECT_EQ(result.status, 0);
      std::vector<ManifestRecord> listed;
      for (std::size_t i = 0; i < kept; ++i) {
        listed.push_back({files[i].name, files[i].contents, files[i].lbn});
      }
      std::string warnings;
      for (std::size_t i = kept; i < files.size(); ++i) {
        warnings += too_many_block_files(caps + "/" + files[i].name);
      }
      if (to_file) {
        EXPECT_EQ(result.err, warnings + manifest_written(report, static_cast<int>(kept)));
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(report), manifest_report(listed));
      } else {
        EXPECT_EQ(result.err, warnings);
        EXPECT_EQ(result.out, manifest_report(listed));
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TableLimit,
    ::testing::Values(LimitCase{"BuildOfExactly256", Mode::kBuild, 256, "f%d", Fill::kOneByte},
                      LimitCase{"BuildStopsAtThe257th", Mode::kBuild, 257, "f%d", Fill::kOneByte},
                      LimitCase{"BuildOf300KeepsTheEarlierOutput", Mode::kBuild, 300, "f%d.bin",
                                Fill::kOneByte, true},
                      LimitCase{"LintOf300", Mode::kLint, 300, "f%d.4th", Fill::kSameBlock},
                      LimitCase{"ManifestOfExactly256", Mode::kManifestToStdout, 256, "f%03d.4th",
                                Fill::kOwnBlock},
                      LimitCase{"ManifestOf300RawCodeFiles", Mode::kManifestToStdout, 300,
                                "f%03d.4th", Fill::kRawCode},
                      LimitCase{"ManifestOf300BlockFiles", Mode::kManifestToStdout, 300,
                                "f%03d.4th", Fill::kOwnBlock},
                      // Every file claims one block: all 256 listed are in conflict.
                      LimitCase{"ManifestOf300ToAFile", Mode::kManifestToFile, 300, "f%d.4th",
                                Fill::kSameBlock}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace podwright::testing
