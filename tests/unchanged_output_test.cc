// A run whose output would not change leaves the existing file exactly as it
// was (contents, inode, date, mode), so that a build that follows dates
// recompiles nothing after a touch or a checkout; any real change replaces
// it as before. Messages and status are those of a replacing run.
//
// Each existing output gets an old date first, so that a rewrite shows in
// the date without sleeping. Every run is compared with a fresh run of the
// same tree in a folder of its own, with the same arguments, so that
// standard error must match to the byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// SOURCE_DATE_EPOCH for a run; nullopt leaves it unset.
using Epoch = std::optional<std::string>;
const Epoch kUnset = std::nullopt;

std::string epoch_label(const Epoch& epoch) {
  return epoch ? "SOURCE_DATE_EPOCH=" + *epoch : "SOURCE_DATE_EPOCH unset";
}

const std::string kLogo = std::string("\x89PNG\r\n\x1a\n\0\0\x01\x02", 12);

// A tree of two block files and a payload, runs of one mode over it from
// two folders: "main", whose output each case prepares, and "fresh", where
// each run writes a new output to compare with.
class Workspace {
 public:
  explicit Workspace(Form form) : form_(form) {
    dir_.write("caps/a.4th", "Block 2048\n: one ;\n");
    dir_.write("caps/sub/b.4th", "Block 2049\n: two ;\n");
    dir_.write("caps/logo.bin", kLogo);
    dir_.mkdir("main/out");
    dir_.mkdir("fresh/out");
  }

  const TempDir& dir() const { return dir_; }
  std::string tree() const { return dir_.str() + "/caps"; }
  fs::path output() const { return dir_.path() / "main/out/out.c"; }
  fs::path output_folder() const { return dir_.path() / "main/out"; }

  RunResult run(const Epoch& epoch, RunOptions options = {},
                std::optional<Form> form = std::nullopt) const {
    return run_in("main", epoch, options, form.value_or(form_));
  }
  // A run to a new output, and what it wrote.
  std::pair<RunResult, std::string> fresh(const Epoch& epoch,
                                          std::optional<Form> form = std::nullopt) const {
    fs::remove(dir_.path() / "fresh/out/out.c");
    RunResult result = run_in("fresh", epoch, {}, form.value_or(form_));
    return {result, read_file(dir_.path() / "fresh/out/out.c")};
  }

  // Standard error of a run of the tree as it was made.
  std::string log() const {
    if (form_ == Form::kManifest) return manifest_written("out/out.c", 2);
    const std::string lines = progress_line("a.4th", "Block 2048\n: one ;\n") +
                              progress_line("logo.bin", kLogo) +
                              progress_line(capsule_name("sub/b.4th"), "Block 2049\n: two ;\n");
    return build_log(tree(), lines, 3, "out/out.c");
  }

 private:
  RunResult run_in(const std::string& folder, const Epoch& epoch, RunOptions options,
                   Form form) const {
    options.env.push_back(epoch ? "SOURCE_DATE_EPOCH=" + *epoch : "SOURCE_DATE_EPOCH");
    options.cwd = (dir_.path() / folder).string();
    options.timeout_seconds = 30;
    return run_podwright(form_arguments(form, tree(), "out/out.c"), options);
  }

  Form form_;
  TempDir dir_;
};

std::string time_line_start(Form form) {
  return form == Form::kManifest ? manifest_time_line_start() : source_time_line_start();
}

// `text` with the time on its time line replaced by `replacement`.
std::string with_time(const std::string& text, Form form, const std::string& replacement) {
  const std::string start = time_line_start(form);
  const std::size_t at = text.find(start);
  if (at == std::string::npos) return text;
  const std::size_t time = at + start.size();
  return text.substr(0, time) + replacement + text.substr(time + 20);  // "YYYY-MM-DDTHH:MM:SSZ"
}

std::string without_time_line(const std::string& text, Form form) {
  const std::size_t at = text.find(time_line_start(form));
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}

// Whether the run left the output as it was.
enum class Expect { kKept, kReplaced };

// Checks the run's effect on the output `before` described, against a
// fresh run's.
void expect_effect(const Workspace& space, const RunResult& result, const FileState& before,
                   Expect expect, const Epoch& epoch, Form form) {
  const auto [fresh, fresh_text] = space.fresh(epoch);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, fresh.err);
  const FileState after = file_state(space.output());
  if (expect == Expect::kKept) {
    EXPECT_EQ(after, before);
  } else {
    // Unset, the fresh run may have started in another second.
    if (epoch) {
      EXPECT_EQ(after.contents, fresh_text);
    } else {
      EXPECT_NE(after.contents.find(time_line_start(form)), std::string::npos);
      EXPECT_EQ(without_time_line(after.contents, form), without_time_line(fresh_text, form));
    }
    EXPECT_NE(after.inode, before.inode);
    EXPECT_NE(after.mtime_seconds, before.mtime_seconds);
    EXPECT_EQ(after.mode, before.mode);
  }
  EXPECT_EQ(folder_names(space.output_folder()), Names{"out.c"});
}

class UnchangedOutput : public ::testing::TestWithParam<Form> {};

// --- the generation time -------------------------------------------------------

TEST_P(UnchangedOutput, SourceDateEpochDecidesWhetherTheTimeLineCounts) {
  struct Case {
    Epoch first, second;
    Expect expect;
  };
  const Case cases[] = {
      {kUnset, kUnset, Expect::kKept},
      {"1000", "1000", Expect::kKept},
      // Set, the output always equals a fresh build's, byte for byte.
      {"1000", "2000", Expect::kReplaced},
      {kUnset, "1000", Expect::kReplaced},
      // Unset, the time line is left out of the comparison whatever it shows.
      {"1000", kUnset, Expect::kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(epoch_label(c.first) + ", then " + epoch_label(c.second));
    Workspace space(GetParam());
    RunResult first = space.run(c.first);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, space.log());
    set_old_date(space.output());
    const FileState before = file_state(space.output());
    RunResult second = space.run(c.second);
    EXPECT_EQ(second.err, space.log());
    expect_effect(space, second, before, c.expect, c.second, GetParam());
  }
}

// --- changes of the tree ----------------------------------------------------------

// Which modes read what a change changed: a manifest reads block files only,
// and no mode reads a file's date.
enum class SeenBy { kEveryMode, kBuildOnly, kNoMode };

struct TreeChange {
  const char* label;
  std::function<void(const TempDir&)> apply;
  SeenBy seen_by;
};

const std::vector<TreeChange>& tree_changes() {
  static const std::vector<TreeChange> changes = {
      {"one byte of a block file",
       [](const TempDir& dir) { dir.write("caps/a.4th", "Block 2048\n: onf ;\n"); },
       SeenBy::kEveryMode},
      {"one byte of a payload",
       [](const TempDir& dir) {
         std::string logo = kLogo;
         logo[11] = '\x03';
         dir.write("caps/logo.bin", logo);
       },
       SeenBy::kBuildOnly},
      {"a block file added",
       [](const TempDir& dir) { dir.write("caps/sub/c.4th", "Block 2050\n"); }, SeenBy::kEveryMode},
      {"a block file removed",
       [](const TempDir& dir) { fs::remove(dir.path() / "caps/sub/b.4th"); }, SeenBy::kEveryMode},
      {"a block file renamed",
       [](const TempDir& dir) {
         fs::rename(dir.path() / "caps/sub/b.4th", dir.path() / "caps/sub/d.4th");
       },
       SeenBy::kEveryMode},
      {"a file touched only", [](const TempDir& dir) { set_old_date(dir.path() / "caps/a.4th"); },
       SeenBy::kNoMode},
  };
  return changes;
}

TEST_P(UnchangedOutput, AnyChangeOfWhatTheRunReadsReplacesTheOutput) {
  for (const Epoch& epoch : {kUnset, Epoch("1000")}) {
    for (const TreeChange& change : tree_changes()) {
      SCOPED_TRACE(std::string(change.label) + ", " + epoch_label(epoch));
      Workspace space(GetParam());
      ASSERT_EQ(space.run(epoch).status, 0);
      set_old_date(space.output());
      const FileState before = file_state(space.output());
      change.apply(space.dir());
      const bool seen = change.seen_by == SeenBy::kEveryMode ||
                        (change.seen_by == SeenBy::kBuildOnly && GetParam() != Form::kManifest);
      expect_effect(space, space.run(epoch), before, seen ? Expect::kReplaced : Expect::kKept,
                    epoch, GetParam());
    }
  }
}

TEST_P(UnchangedOutput, SwitchingBetweenByteListAndStringArenaReplacesTheOutput) {
  if (GetParam() == Form::kManifest) GTEST_SKIP() << "a manifest has no arena";
  const Form other = GetParam() == Form::kBuild ? Form::kStringArena : Form::kBuild;
  for (const Epoch& epoch : {kUnset, Epoch("1000")}) {
    SCOPED_TRACE(epoch_label(epoch));
    Workspace space(GetParam());
    ASSERT_EQ(space.run(epoch, {}, other).status, 0);
    set_old_date(space.output());
    const FileState before = file_state(space.output());
    expect_effect(space, space.run(epoch), before, Expect::kReplaced, epoch, GetParam());
  }
}

// --- the existing file edited ---------------------------------------------------

struct Edit {
  const char* label;
  std::function<std::string(const std::string&, Form)> apply;
  Expect unset, set;  // with SOURCE_DATE_EPOCH unset, and set to the first run's
};

TEST_P(UnchangedOutput, ExistingTextEditedIsKeptOnlyWhenItsTimeLineAloneDiffers) {
  const Edit edits[] = {
      {"another time on the time line",
       [](const std::string& text, Form form) {
         return with_time(text, form, "2001-02-03T04:05:06Z");
       },
       Expect::kKept, Expect::kReplaced},
      {"a time of another length on the time line",
       [](const std::string& text, Form form) {
         return with_time(text, form, "2001-02-03T04:05:06.5Z");
       },
       Expect::kKept, Expect::kReplaced},
      {"the time line removed",
       [](const std::string& text, Form form) { return without_time_line(text, form); },
       Expect::kReplaced, Expect::kReplaced},
      {"one byte longer", [](const std::string& text, Form) { return text + "\n"; },
       Expect::kReplaced, Expect::kReplaced},
      {"one byte shorter",
       [](const std::string& text, Form) { return text.substr(0, text.size() - 1); },
       Expect::kReplaced, Expect::kReplaced},
      {"one byte changed at the end",
       [](const std::string& text, Form) {
         std::string edited = text;
         edited[edited.size() - 2] ^= 1;
         return edited;
       },
       Expect::kReplaced, Expect::kReplaced},
      {"one byte changed before the time line",
       [](const std::string& text, Form) {
         std::string edited = text;
         edited[2] ^= 1;
         return edited;
       },
       Expect::kReplaced, Expect::kReplaced},
  };
  for (const Edit& edit : edits) {
    for (const Epoch& epoch : {kUnset, Epoch("1000")}) {
      SCOPED_TRACE(std::string(edit.label) + ", " + epoch_label(epoch));
      Workspace space(GetParam());
      ASSERT_EQ(space.run(epoch).status, 0);
      const std::string text = read_file(space.output());
      const std::string edited = edit.apply(text, GetParam());
      ASSERT_NE(edited, text);
      space.dir().write("main/out/out.c", edited);
      set_old_date(space.output());
      const FileState before = file_state(space.output());
      expect_effect(space, space.run(epoch), before, epoch ? edit.set : edit.unset, epoch,
                    GetParam());
    }
  }
}

// --- what is at the output path -----------------------------------------------

TEST_P(UnchangedOutput, LinkAtTheOutputPathHasItsTargetComparedAndStaysALink) {
  for (const Expect expect : {Expect::kKept, Expect::kReplaced}) {
    SCOPED_TRACE(expect == Expect::kKept ? "target unchanged" : "target differs");
    Workspace space(GetParam());
    const fs::path target = space.dir().path() / "real/target.c";
    fs::create_directories(target.parent_path());
    fs::create_symlink("../../real/target.c", space.output());
    ASSERT_EQ(space.run(kUnset).status, 0);
    if (expect == Expect::kReplaced) space.dir().write("real/target.c", "an older output\n");
    set_old_date(target);
    const FileState before = file_state(target);
    RunResult result = space.run(kUnset);
    const auto [fresh, fresh_text] = space.fresh(kUnset);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, fresh.err);
    EXPECT_TRUE(fs::is_symlink(space.output()));
    EXPECT_EQ(fs::read_symlink(space.output()), "../../real/target.c");
    const FileState after = file_state(target);
    if (expect == Expect::kKept) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(without_time_line(after.contents, GetParam()),
                without_time_line(fresh_text, GetParam()));
      EXPECT_NE(after.inode, before.inode);
    }
    EXPECT_EQ(folder_names(space.output_folder()), Names{"out.c"});
    EXPECT_EQ(folder_names(target.parent_path()), Names{"target.c"});
  }
}

TEST_P(UnchangedOutput, OutputTheUserMayWriteButNotReadIsReplacedAsBefore) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  Workspace space(GetParam());
  ASSERT_EQ(space.run(kUnset).status, 0);
  // The same text as a run would write: only that it cannot be read makes
  // the run replace it.
  fs::permissions(space.output_folder(), fs::perms::all);
  ASSERT_EQ(chown(space.output().c_str(), 65534, 65534), 0);
  fs::permissions(space.output(), fs::perms(0200));
  set_old_date(space.output());
  const FileState before = file_state(space.output());
  RunResult result = space.run(kUnset, as_nobody());
  EXPECT_EQ(result.err, space.log());
  expect_effect(space, result, before, Expect::kReplaced, kUnset, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Writers, UnchangedOutput,
                         ::testing::Values(Form::kBuild, Form::kStringArena, Form::kManifest),
                         [](const auto& info) { return std::string(form_name(info.param)); });

}  // namespace
}  // namespace podwright::testing
