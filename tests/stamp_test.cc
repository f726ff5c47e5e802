// --stamp and --quiet as a build tool meets them: what the dependency file
// names, which dates the stamp and the output get, what a refused or failed
// run leaves, and which lines a quiet run still prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

// A failed stat is reported as a test failure and returns zeros, so later comparisons fail rather
// than read garbage.
struct timespec modified(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_mtim;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A strict order on seconds, then nanoseconds: {5, 900} is before {6, 0}, and equal times are not
// before each other.
bool before(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Uses the realtime clock, the same clock that file modification times are set from.
struct timespec now() {
  struct timespec t {};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// Each test gets a fresh TempDir holding one payload file and one block file, and runs once for
// each form.
class Stamp : public ::testing::TestWithParam<Form> {
 protected:
  Stamp() {
    dir.write("caps/a.bin", "alpha");
    dir.write("caps/core/b.4th", "Block 2048\n: x ;\n");
  }
  std::string tree() const { return (dir.path() / "caps").string(); }
  std::string out() const {
    return (dir.path() / (GetParam() == Form::kManifest ? "out.md" : "out.c")).string();
  }
  std::string depfile() const { return (dir.path() / "out.d").string(); }
  std::string stamp() const { return (dir.path() / "out.stamp").string(); }
  // Options go before the form's own words; every run is made reproducible through at_epoch.
  RunResult run(std::vector<std::string> options) const {
    std::vector<std::string> args = std::move(options);
    for (std::string& word : form_arguments(GetParam(), tree(), out())) args.push_back(word);
    return run_podwright(args, at_epoch());
  }
  TempDir dir;
};

TEST_P(Stamp, IsTheDependencyFilesTargetAndDatedAtEveryRun) {
  const std::time_t before_run = now().tv_sec;
  RunResult first = run({"--depfile", depfile(), "--stamp", stamp()});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string rules = read_file(depfile());
  EXPECT_TRUE(rules.starts_with(stamp() + ": \\\n")) << rules;
  // The output is not a target in the rules; only the stamp is.
  EXPECT_EQ(rules.find(out()), std::string::npos) << rules;
  EXPECT_NE(rules.find(tree() + "/core/b.4th"), std::string::npos) << rules;
  // The run's start, which no file it wrote is newer than.
  const struct timespec stamped = modified(stamp());
  // The output and the stamp carry exactly the same date.
  EXPECT_TRUE(same_time(modified(out()), stamped));
  EXPECT_FALSE(before(now(), stamped));
  // One second of slack below the recorded start.
  EXPECT_GE(stamped.tv_sec, before_run - 1);

  // Unchanged: the output keeps its date, the stamp moves on.
  set_old_date(stamp());
  const FileState output = file_state(out());
  RunResult second = run({"--stamp", stamp(), "--depfile", depfile()});
  ASSERT_EQ(second.status, 0) << second.err;
  // FileState includes the inode and the contents, so equality shows the output was not rewritten
  // or replaced.
  EXPECT_EQ(file_state(out()), output);
  EXPECT_TRUE(before(modified(out()), modified(stamp())) ||
              same_time(modified(out()), modified(stamp())));
  // The stamp carries only a date; its contents are empty.
  EXPECT_EQ(read_file(stamp()), "");
}

TEST_P(Stamp, AFailedRunLeavesItAsItWas) {
  dir.write("out.stamp", "kept");
  set_old_date(stamp());
  const FileState kept = file_state(stamp());
  dir.write("caps/bad.4th", "no header\n");  // fails the build; the manifest passes it over
  dir.mkdir("caps/locked");
  // Mode 0 makes the folder unreadable to the unprivileged user the run uses below; root would
  // bypass the mode, which is why the run is not made through run().
  chmod((dir.path() / "caps/locked").c_str(), 0);
  RunResult result = run_podwright(
      [&] {
        std::vector<std::string> args = {"--depfile", depfile(), "--stamp", stamp()};
        for (std::string& word : form_arguments(GetParam(), tree(), out())) args.push_back(word);
        return args;
      }(),
      at_epoch(as_nobody()));
  // Permissions are restored right after the run, before any check.
  chmod((dir.path() / "caps/locked").c_str(), 0755);
  EXPECT_EQ(result.status, 1) << result.err;
  // The stamp keeps its contents, date and inode.
  EXPECT_EQ(file_state(stamp()), kept);
}

TEST_P(Stamp, IsRefusedWhereTheDependencyFileCouldNotServe) {
  struct Case {
    std::string stamp;
    std::string error;
  };
  const std::vector<Case> cases = {
      {out(), stamp_refused(out(), "it is the output file")},
      {depfile(), stamp_refused(depfile(), "it is the dependency file")},
      {tree() + "/s.stamp", stamp_refused(tree() + "/s.stamp", "it lies inside the capsule tree")},
      {(dir.path() / "a:b").string(), cannot_name_in_depfile((dir.path() / "a:b").string())},
  };
  for (const Case& c : cases) {
    RunResult result = run({"--depfile", depfile(), "--stamp", c.stamp});
    EXPECT_EQ(result.status, 1) << c.stamp;
    EXPECT_EQ(result.err, c.error) << c.stamp;
    // A refused stamp stops the run before anything is written.
    EXPECT_FALSE(fs::exists(out())) << c.stamp;
    EXPECT_FALSE(fs::exists(depfile())) << c.stamp;
  }
  // The stamp path that lay inside the tree was never created.
  EXPECT_FALSE(fs::exists(tree() + "/s.stamp"));
}

TEST_P(Stamp, QuietPrintsOnlyWarningsAndErrors) {
  RunResult loud = run({});
  ASSERT_EQ(loud.status, 0) << loud.err;
  // Without --quiet the run prints progress, so the empty text below shows what --quiet removes.
  EXPECT_NE(loud.err, "");
  fs::remove(out());
  RunResult quiet = run({"--quiet"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  const std::string quiet_text = read_file(out());
  fs::remove(out());
  ASSERT_EQ(run({}).status, 0);
  // --quiet changes only what is printed, never what is written.
  EXPECT_EQ(quiet_text, read_file(out()));

  // A warning still shows.
  fs::remove(tree() + "/a.bin");
  fs::remove_all(tree() + "/core");
  RunResult empty = run({"--quiet"});
  EXPECT_EQ(empty.status, 0);
  // The expected warning is checked only for the two build forms.
  if (GetParam() != Form::kManifest) {
    EXPECT_EQ(empty.err, no_files_found(tree()));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Stamp,
                         ::testing::Values(Form::kBuild, Form::kStringArena, Form::kManifest),
                         [](const auto& info) { return std::string(form_name(info.param)); });

}  // namespace
}  // namespace podwright::testing
