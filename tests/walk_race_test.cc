// An entry that changes between the walk and the open. The walk saw a
// regular file, but by the time the callback opens it the path names a
// pipe, a link, a folder or nothing at all. Such a race cannot be timed from
// outside, so each mode's visitor is handed a prepared entry directly, as
// the walk would: the FTW_F type flag and the status record of a regular
// file, over a path that is something else. Each case gives the visitor
// tables of its own, and every call runs under an alarm, so an open that
// blocks ends the test binary (SIGALRM) instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "blocks/lint_run.h"
#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "depfile/walk_inputs.h"
#include "expected_text.h"
#include "manifest/manifest_collect.h"
#include "test_support.h"
#include "tree/source_tree.h"
#include "tree/tree_walk.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  std::string report;  // what the function returned
  std::string err;     // what it wrote to standard error
};

// Runs `body` with standard error captured, under an alarm.
Outcome run_captured(const std::function<std::string()>& body, unsigned timeout_seconds = 10) {
  std::fflush(nullptr);
  ::testing::internal::CaptureStderr();
  alarm(timeout_seconds);
  Outcome outcome;
  outcome.report = body();
  alarm(0);
  std::fflush(stderr);
  outcome.err = ::testing::internal::GetCapturedStderr();
  return outcome;
}

// Hands `walk_path`, with the walk's `status` of another file, to `visitor`
// as the walk would at `level` 1, and reports what it returned.
std::string hand(const SourceTree& tree, WalkVisitor& visitor, const std::string& walk_path,
                 struct stat status) {
  struct FTW position = {static_cast<int>(walk_path.rfind('/') + 1), 1};
  return "return=" +
         decimal(visit_entry(tree, visitor, walk_path.c_str(), &status, FTW_F, &position));
}

const std::string kRaceBlock = "Block 2048\n";

// What stands at the entry's path when the callback opens it.
enum class Swap {
  kRegularFile,
  kPipe,
  kLinkToFile,
  kLinkToPipe,
  kLinkToItself,
  kFolder,
  kSocket,
  kGone
};

struct RaceCase {
  const char* label;
  Swap swap;
  int error = 0;  // why the swapped entry cannot be opened
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.label; }

// A tree whose entry "race.4th" was a regular file when the walk stat-ed it.
class WalkRace : public ::testing::TestWithParam<RaceCase> {
 protected:
  void SetUp() override {
    const fs::path regular = dir.write("regular.4th", kRaceBlock);
    ASSERT_EQ(lstat(regular.c_str(), &walked_status), 0);
    const fs::path entry = dir.path() / "race.4th";
    switch (GetParam().swap) {
      case Swap::kRegularFile:
        dir.write("race.4th", kRaceBlock);
        break;
      case Swap::kPipe:
        ASSERT_EQ(mkfifo(entry.c_str(), 0644), 0);
        break;
      case Swap::kLinkToFile:
        fs::create_symlink(regular, entry);
        break;
      case Swap::kLinkToPipe:
        ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
        fs::create_symlink(dir.path() / "pipe", entry);
        break;
      case Swap::kLinkToItself:
        fs::create_symlink(entry, entry);
        break;
      case Swap::kFolder:
        dir.mkdir("race.4th");
        break;
      case Swap::kSocket:
        make_socket(entry);
        break;
      case Swap::kGone:
        break;
    }
    walk_path = entry.string();
    base = dir.str();
  }

  bool opens() const { return GetParam().swap == Swap::kRegularFile; }

  // Hands the prepared entry to `visitor` and reports its return value with
  // `counters` read after the call.
  Outcome call(const SourceTree& tree, WalkVisitor& visitor,
               const std::function<std::string()>& counters) {
    return run_captured([&] {
      const std::string result = hand(tree, visitor, walk_path, walked_status);
      return result + " " + counters();
    });
  }

  TempDir dir;
  std::string base;
  std::string walk_path;
  struct stat walked_status {};
};

TEST_P(WalkRace, BuildStopsOnAnythingButARegularFile) {
  const SourceTree tree(base.c_str());
  const auto table = std::make_unique<CapsuleTable>();
  WalkInputs walked;
  CapsuleCollector collector(tree, *table, walked, ProgressLines(true));
  Outcome outcome =
      call(tree, collector, [&] { return "capsules=" + decimal(table->capsule_count); });
  if (opens()) {
    EXPECT_EQ(outcome.report, "return=0 capsules=1");
    EXPECT_EQ(outcome.err, progress_line("race.4th", kRaceBlock));
    return;
  }
  EXPECT_EQ(outcome.report, "return=-1 capsules=0");
  EXPECT_EQ(outcome.err, build_cannot_open(walk_path, GetParam().error));
}

TEST_P(WalkRace, LintCountsAnythingButARegularFileAsAnError) {
  const SourceTree tree(base.c_str());
  LintTally tally;
  LintRun lint(tally);
  Outcome outcome = call(tree, lint, [&] {
    return "files=" + decimal(tally.lint_files) + " failing=" + decimal(tally.lint_failing) +
           " errors=" + decimal(tally.lint_errors);
  });
  if (opens()) {
    EXPECT_EQ(outcome.report, "return=0 files=1 failing=0 errors=0");
    EXPECT_EQ(outcome.err, lint_pass(walk_path));
    return;
  }
  EXPECT_EQ(outcome.report, "return=0 files=0 failing=0 errors=1");
  EXPECT_EQ(outcome.err, lint_cannot_open(walk_path, GetParam().error));
}

TEST_P(WalkRace, ManifestSkipsAnythingButARegularFileWithAWarning) {
  const SourceTree tree(base.c_str());
  const auto table = std::make_unique<ManifestTable>();
  WalkInputs walked;
  ManifestCollector collector(tree, *table, walked);
  Outcome outcome = call(tree, collector, [&] {
    std::string report = "entries=" + decimal(table->manifest_count);
    if (table->manifest_count > 0)
      report += std::string(" name=") + table->manifest_entries[0].name;
    return report;
  });
  if (opens()) {
    EXPECT_EQ(outcome.report, "return=0 entries=1 name=race.4th");
    EXPECT_EQ(outcome.err, "");
    return;
  }
  EXPECT_EQ(outcome.report, "return=0 entries=0");
  EXPECT_EQ(outcome.err, manifest_skipping(walk_path, SkipReason::kCannotOpen, GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(Swaps, WalkRace,
                         ::testing::Values(RaceCase{"RegularFile", Swap::kRegularFile},
                                           RaceCase{"Pipe", Swap::kPipe, ENXIO},
                                           RaceCase{"LinkToFile", Swap::kLinkToFile, ELOOP},
                                           RaceCase{"LinkToPipe", Swap::kLinkToPipe, ELOOP},
                                           RaceCase{"LinkToItself", Swap::kLinkToItself, ELOOP},
                                           RaceCase{"Folder", Swap::kFolder, EISDIR},
                                           RaceCase{"Socket", Swap::kSocket, ENXIO},
                                           RaceCase{"Gone", Swap::kGone, ENOENT}),
                         [](const auto& info) { return std::string(info.param.label); });

// With the capsule table full, the next named file stops the build before it
// is opened, whatever stands at its path; an over-long name is still only
// skipped.
TEST(WalkRaceFullTable, BuildStopsBeforeOpeningTheNextFile) {
  TempDir dir;
  const fs::path regular = dir.write("regular.bin", "x");
  struct stat status {};
  ASSERT_EQ(lstat(regular.c_str(), &status), 0);
  ASSERT_EQ(mkfifo((dir.path() / "pipe.bin").c_str(), 0644), 0);
  dir.write("empty.bin", "");
  const std::string long_name = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" +
                                std::string(111, 'c');  // 513 bytes
  const std::string base = dir.str();
  for (const std::string& entry :
       {std::string("pipe.bin"), std::string("empty.bin"), std::string("missing.bin"), long_name}) {
    const std::string walk_path = base + "/" + entry;
    const SourceTree tree(base.c_str());
    const auto table = std::make_unique<CapsuleTable>();
    table->capsule_count = kMaxCapsules;
    WalkInputs walked;
    CapsuleCollector collector(tree, *table, walked, ProgressLines(true));
    Outcome outcome = run_captured([&] { return hand(tree, collector, walk_path, status); });
    if (entry == long_name) {
      EXPECT_EQ(outcome.report, "return=0");
      EXPECT_EQ(outcome.err, name_too_long(long_name));
    } else {
      EXPECT_EQ(outcome.report, "return=-1") << entry;
      EXPECT_EQ(outcome.err, too_many_capsules()) << entry;
    }
  }
}

// With the manifest table full, a file that cannot be opened is still named
// as such, and a readable one as surplus.
TEST(WalkRaceFullTable, ManifestReadsBeforeItCountsRecords) {
  TempDir dir;
  const fs::path regular = dir.write("regular.4th", kRaceBlock);
  struct stat status {};
  ASSERT_EQ(lstat(regular.c_str(), &status), 0);
  ASSERT_EQ(mkfifo((dir.path() / "pipe.4th").c_str(), 0644), 0);
  const std::string base = dir.str();
  for (const char* entry : {"pipe.4th", "regular.4th"}) {
    const std::string walk_path = base + "/" + entry;
    const SourceTree tree(base.c_str());
    const auto table = std::make_unique<ManifestTable>();
    table->manifest_count = kMaxManifestEntries;
    WalkInputs walked;
    ManifestCollector collector(tree, *table, walked);
    Outcome outcome = run_captured([&] {
      const std::string result = hand(tree, collector, walk_path, status);
      return result + " entries=" + decimal(table->manifest_count);
    });
    EXPECT_EQ(outcome.report, "return=0 entries=256") << entry;
    EXPECT_EQ(outcome.err, std::string(entry) == "pipe.4th"
                               ? manifest_skipping(walk_path, SkipReason::kCannotOpen, ENXIO)
                               : too_many_block_files(walk_path))
        << entry;
  }
}

// --- a capsule that changes between the walk and the write ---------------------

// The C forms hold no capsule in memory: the walk checks and hashes each
// file, and the writer reads it again. A file that no longer holds those
// bytes must end the write, never give a source whose bytes disagree with
// its hashes and lengths.
enum class Change { kNone, kSameSize, kLastByte, kGrown, kShrunk, kGone };

struct ChangeCase {
  const char* label;
  Change change;
};

TEST(CapsuleChange, EndsTheWriteUnlessTheBytesAreTheSame) {
  // Larger than a read piece, so that the change may lie in a later one.
  std::string payload(300000, 'p');
  for (std::size_t i = 0; i < payload.size(); i += 7) payload[i] = static_cast<char>(i);
  const ChangeCase cases[] = {
      {"unchanged", Change::kNone},     {"same size", Change::kSameSize},
      {"last byte", Change::kLastByte}, {"grown", Change::kGrown},
      {"shrunk", Change::kShrunk},      {"removed", Change::kGone},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path file = dir.write("x.bin", payload);
    struct stat status {};
    ASSERT_EQ(lstat(file.c_str(), &status), 0);
    const std::string base = dir.str();
    const std::string walk_path = file.string();
    const SourceTree tree(base.c_str());
    const auto table = std::make_unique<CapsuleTable>();
    table->payload_held = PayloadHeld::kReadAgain;
    WalkInputs walked;
    CapsuleCollector collector(tree, *table, walked, ProgressLines(true));
    Outcome outcome = run_captured([&] {
      if (hand(tree, collector, walk_path, status) != "return=0") return std::string("walk");
      std::string changed = payload;
      switch (c.change) {
        case Change::kNone:
          break;
        case Change::kSameSize:
          changed[1000] ^= 1;
          break;
        case Change::kLastByte:
          changed.back() ^= 1;
          break;
        case Change::kGrown:
          changed += "more";
          break;
        case Change::kShrunk:
          changed.pop_back();
          break;
        case Change::kGone:
          fs::remove(file);
          break;
      }
      if (c.change != Change::kGone) dir.write("x.bin", changed);
      std::FILE* out = std::tmpfile();
      if (out == nullptr) return std::string("no temporary file");
      try {
        generate_output(out, *table, "T");
      } catch (const CapsuleChanged&) {
        std::fclose(out);
        return std::string("changed");
      }
      std::fflush(out);
      const long size = std::ftell(out);
      std::fclose(out);
      return "written " + decimal(size);
    });
    if (c.change == Change::kNone) {
      EXPECT_TRUE(outcome.report.starts_with("written ")) << outcome.report;
      EXPECT_EQ(outcome.err, progress_line("x.bin", payload));
      continue;
    }
    EXPECT_EQ(outcome.report, "changed");
    EXPECT_EQ(outcome.err, progress_line("x.bin", payload) +
                               (c.change == Change::kGone ? build_cannot_open(walk_path, ENOENT)
                                                          : capsule_changed(walk_path)));
  }
}

}  // namespace
}  // namespace podwright::testing
