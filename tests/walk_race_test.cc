// An entry that changes between the walk and the open. The walk saw a
// regular file, but by the time the callback opens it the path names a
// pipe, a link, a folder or nothing at all. Such a race cannot be timed from
// outside, so each walk callback is called directly with a prepared entry:
// the FTW_F type flag and the status record of a regular file, over a path
// that is something else. Every call runs in a child process with a time
// limit, so an open that blocks fails the test instead of hanging it, and the
// callbacks' global tables start empty for each case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "blocks/lint_run.h"
#include "capsules/capsule_collect.h"
#include "capsules/capsule_source.h"
#include "expected_text.h"
#include "manifest/manifest_collect.h"
#include "test_support.h"
#include "tree/source_tree.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

struct ChildOutcome {
  bool finished = false;  // false: still running at the time limit, killed
  std::string report;     // what the child's function returned
  std::string err;        // what it wrote to standard error
};

void read_into(int fd, std::string& sink) {
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) sink.append(chunk, static_cast<size_t>(got));
}

// Runs `body` in a forked child and collects its result and standard error.
ChildOutcome run_in_child(const std::function<std::string()>& body, int timeout_seconds = 10) {
  int report_pipe[2], err_pipe[2];
  if (pipe(report_pipe) != 0 || pipe(err_pipe) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(report_pipe[0]);
    close(err_pipe[0]);
    dup2(err_pipe[1], STDERR_FILENO);
    std::string report = body();
    std::fflush(stderr);
    if (write(report_pipe[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report_pipe[1]);
  close(err_pipe[1]);
  ChildOutcome outcome;
  // The child's pipes stay open until it exits; wait for that, not longer.
  pollfd done = {err_pipe[0], POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  std::string err;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&done, 1, static_cast<int>(left.count())) == 0) {
      kill(pid, SIGKILL);
      break;
    }
    char chunk[4096];
    ssize_t got = read(err_pipe[0], chunk, sizeof chunk);
    if (got <= 0) {
      outcome.finished = true;
      break;
    }
    err.append(chunk, static_cast<size_t>(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.finished = outcome.finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.err = err;
  read_into(report_pipe[0], outcome.report);
  close(report_pipe[0]);
  close(err_pipe[0]);
  return outcome;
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

  // Hands the prepared entry to `callback` in a child and reports its return
  // value with `counters` read after the call.
  ChildOutcome call(WalkCallback callback, const std::function<std::string()>& counters) {
    return run_in_child([&] {
      record_base_dir(base.c_str());
      struct FTW position = {static_cast<int>(walk_path.size() - std::strlen("race.4th")), 1};
      struct stat status = walked_status;
      int result = callback(walk_path.c_str(), &status, FTW_F, &position);
      return "return=" + decimal(result) + " " + counters();
    });
  }

  TempDir dir;
  std::string base;
  std::string walk_path;
  struct stat walked_status {};
};

TEST_P(WalkRace, BuildStopsOnAnythingButARegularFile) {
  ChildOutcome outcome = call(process_file, [] { return "capsules=" + decimal(capsule_count); });
  ASSERT_TRUE(outcome.finished) << "the callback hung or crashed";
  if (opens()) {
    EXPECT_EQ(outcome.report, "return=0 capsules=1");
    EXPECT_EQ(outcome.err, progress_line("race.4th", kRaceBlock));
    return;
  }
  EXPECT_EQ(outcome.report, "return=-1 capsules=0");
  EXPECT_EQ(outcome.err, build_cannot_open(walk_path, GetParam().error));
}

TEST_P(WalkRace, LintCountsAnythingButARegularFileAsAnError) {
  ChildOutcome outcome = call(lint_file, [] {
    return "files=" + decimal(lint_files) + " failing=" + decimal(lint_failing) +
           " errors=" + decimal(lint_errors);
  });
  ASSERT_TRUE(outcome.finished) << "the callback hung or crashed";
  if (opens()) {
    EXPECT_EQ(outcome.report, "return=0 files=1 failing=0 errors=0");
    EXPECT_EQ(outcome.err, lint_pass(walk_path));
    return;
  }
  EXPECT_EQ(outcome.report, "return=0 files=0 failing=0 errors=1");
  EXPECT_EQ(outcome.err, lint_cannot_open(walk_path, GetParam().error));
}

TEST_P(WalkRace, ManifestSkipsAnythingButARegularFileWithAWarning) {
  ChildOutcome outcome = call(manifest_file, [] {
    std::string report = "entries=" + decimal(manifest_count);
    if (manifest_count > 0) report += std::string(" name=") + manifest_entries[0].name;
    return report;
  });
  ASSERT_TRUE(outcome.finished) << "the callback hung or crashed";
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
    ChildOutcome outcome = run_in_child([&] {
      record_base_dir(base.c_str());
      capsule_count = kMaxCapsules;
      struct FTW position = {static_cast<int>(walk_path.rfind('/') + 1), 1};
      int result = process_file(walk_path.c_str(), &status, FTW_F, &position);
      return "return=" + decimal(result);
    });
    ASSERT_TRUE(outcome.finished) << entry;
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
    ChildOutcome outcome = run_in_child([&] {
      record_base_dir(base.c_str());
      manifest_count = kMaxManifestEntries;
      struct FTW position = {static_cast<int>(base.size() + 1), 1};
      int result = manifest_file(walk_path.c_str(), &status, FTW_F, &position);
      return "return=" + decimal(result) + " entries=" + decimal(manifest_count);
    });
    ASSERT_TRUE(outcome.finished) << entry;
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
    ChildOutcome outcome = run_in_child([&] {
      record_base_dir(base.c_str());
      hold_payload(PayloadHeld::kReadAgain);
      struct FTW position = {static_cast<int>(base.size() + 1), 1};
      if (process_file(walk_path.c_str(), &status, FTW_F, &position) != 0)
        return std::string("walk");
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
        generate_output(out, "T");
      } catch (const CapsuleChanged&) {
        std::fclose(out);
        return std::string("changed");
      }
      std::fflush(out);
      const long size = std::ftell(out);
      std::fclose(out);
      return "written " + decimal(size);
    });
    ASSERT_TRUE(outcome.finished);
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
