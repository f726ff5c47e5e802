// Entries that the user running the tool may not read, in every mode: a
// build stops on any of them, lint reports each and fails, a manifest skips
// each with a warning and still succeeds. Hidden entries are never looked
// at, so they are never a fault; a base the walk cannot even reach fails
// every mode alike.
//
// Tests run as root, which may read anything: these run the tool as the
// unprivileged user nobody. The temporary folder is readable by everyone,
// so only what a case locks away is out of reach.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

const std::string kReadableBlock = "Block 2048\n";

enum class Fault {
  kBlockFileCannotBeOpened,  // beside a locked file that is no block file
  kOtherFileCannotBeOpened,
  kUnreadableDirectory,
  kEntryWithoutStatus,  // in a folder that may be listed but not searched
  kHiddenUnreadableEntries,
  kUnreadableBase,
  kUnreadableBaseWithTrailingSlash,
  kUnreadableHiddenBase,  // a leading dot does not hide a base directory
  kUnreachableBase,       // the base inside a folder that may not be searched
};

// What a run leaves behind: nothing, the generated source, or the (empty)
// report on standard output or in the report file.
enum class Output { kNothing, kSource, kReportOnStdout, kReportInFile };

// Where a case's tree and output lie, as the tool names them.
struct Paths {
  std::string base;    // the tree as the argument gives it
  std::string walked;  // the same as the walk names it: no trailing slash
  std::string out;     // the build's source or the report file, in modes that write one
};

struct Case {
  Mode mode;
  Fault fault;
  int status;
  std::string (*err)(const Paths&);
  Output output;
};

const char* fault_name(Fault fault) {
  switch (fault) {
    case Fault::kBlockFileCannotBeOpened:
      return "BlockFileThatCannotBeOpened";
    case Fault::kOtherFileCannotBeOpened:
      return "OtherFileThatCannotBeOpened";
    case Fault::kUnreadableDirectory:
      return "UnreadableDirectory";
    case Fault::kEntryWithoutStatus:
      return "EntryWithoutStatus";
    case Fault::kHiddenUnreadableEntries:
      return "HiddenUnreadableEntries";
    case Fault::kUnreadableBase:
      return "UnreadableBase";
    case Fault::kUnreadableBaseWithTrailingSlash:
      return "UnreadableBaseWithTrailingSlash";
    case Fault::kUnreadableHiddenBase:
      return "UnreadableHiddenBase";
    case Fault::kUnreachableBase:
      return "UnreachableBase";
  }
  return "";
}

std::string case_name(const Case& c) {
  return std::string(mode_name(c.mode)) + fault_name(c.fault);
}

void PrintTo(const Case& c, std::ostream* os) { *os << case_name(c); }

class UnreadableEntry : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    // The user nobody writes the outputs here.
    fs::permissions(out_dir, fs::perms::all);
  }

  // A file nobody may open.
  void lock(const std::string& relative, std::string_view contents) {
    fs::permissions(dir.write(relative, contents), fs::perms::none);
  }
  // A folder that nobody may list or search.
  void seal(const std::string& relative) {
    fs::permissions(dir.path() / relative, fs::perms::owner_all);
  }
  // A folder nobody may list but may not search: its entries have no status.
  void list_only(const std::string& relative) {
    fs::permissions(dir.path() / relative,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  // Lays out the tree of `fault` and says where its base is.
  Paths make(Fault fault) {
    std::string base = dir.str() + "/caps";
    switch (fault) {
      case Fault::kBlockFileCannotBeOpened:
        lock("caps/locked.4th", kReadableBlock);
        // Files that are no block files are never opened outside build mode.
        lock("caps/locked.txt", kReadableBlock);
        break;
      case Fault::kOtherFileCannotBeOpened:
        lock("caps/locked.bin", "x");
        break;
      case Fault::kUnreadableDirectory:
        dir.write("caps/sealed/x.4th", kReadableBlock);
        seal("caps/sealed");
        break;
      case Fault::kEntryWithoutStatus:
        dir.write("caps/listed/x.4th", kReadableBlock);
        list_only("caps/listed");
        break;
      case Fault::kHiddenUnreadableEntries:
        dir.write("caps/.sealed/x.4th", kReadableBlock);
        dir.write("caps/.sealed/x.bin", "x");
        seal("caps/.sealed");
        lock("caps/.locked.4th", kReadableBlock);
        lock("caps/.locked.bin", "y");
        dir.write("caps/a.bin", "a");
        break;
      case Fault::kUnreadableBase:
      case Fault::kUnreadableBaseWithTrailingSlash:
        dir.write("sealed/a.4th", kReadableBlock);
        seal("sealed");
        base = dir.str() + "/sealed";
        break;
      case Fault::kUnreadableHiddenBase:
        dir.write(".sealed/a.4th", kReadableBlock);
        seal(".sealed");
        base = dir.str() + "/.sealed";
        break;
      case Fault::kUnreachableBase:
        dir.write("locked/caps/a.4th", kReadableBlock);
        seal("locked");
        base = dir.str() + "/locked/caps";
        break;
    }
    Paths paths{base, base, ""};
    if (fault == Fault::kUnreadableBaseWithTrailingSlash) paths.base += "/";
    return paths;
  }

  RunResult run(Mode mode, const Paths& paths) {
    return run_podwright(mode_arguments(mode, paths.base, paths.out), at_epoch(as_nobody()));
  }

  TempDir dir;
  const fs::path out_dir = dir.mkdir("out");
};

TEST_P(UnreadableEntry, StatusMessagesAndOutput) {
  const Case& c = GetParam();
  Paths paths = make(c.fault);
  if (c.mode == Mode::kBuild) paths.out = (out_dir / "out.c").string();
  if (c.mode == Mode::kManifestToFile) paths.out = (out_dir / "out.md").string();

  RunResult result = run(c.mode, paths);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, c.err(paths));
  EXPECT_EQ(result.out, c.output == Output::kReportOnStdout ? empty_manifest() : "");
  switch (c.output) {
    case Output::kNothing:
    case Output::kReportOnStdout:
      EXPECT_EQ(folder_names(out_dir), std::vector<std::string>{});
      break;
    case Output::kSource:
      EXPECT_EQ(folder_names(out_dir), std::vector<std::string>{"out.c"});
      EXPECT_TRUE(fs::is_regular_file(paths.out));
      break;
    case Output::kReportInFile:
      EXPECT_EQ(folder_names(out_dir), std::vector<std::string>{"out.md"});
      EXPECT_EQ(read_file(paths.out), empty_manifest());
      break;
  }
}

// An entry below the base as the walk names it.
std::string below(const Paths& p, const char* relative) { return p.walked + "/" + relative; }

const Case kCases[] = {
    // --- build: every unreadable entry stops the build before any output --
    {Mode::kBuild, Fault::kBlockFileCannotBeOpened, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_open(below(p, "locked.4th"), EACCES) +
              scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kOtherFileCannotBeOpened, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_open(below(p, "locked.bin"), EACCES) +
              scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kUnreadableDirectory, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_read(below(p, "sealed"), EACCES) +
              scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kEntryWithoutStatus, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_read(below(p, "listed/x.4th"), EACCES) +
              scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kHiddenUnreadableEntries, 0,
     [](const Paths& p) { return build_log(p.base, progress_line("a.bin", "a"), 1, p.out); },
     Output::kSource},
    {Mode::kBuild, Fault::kUnreadableBase, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_read(p.walked, EACCES) + scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kUnreadableBaseWithTrailingSlash, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_read(p.walked, EACCES) + scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kUnreadableHiddenBase, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + build_cannot_read(p.walked, EACCES) + scan_failed();
     },
     Output::kNothing},
    {Mode::kBuild, Fault::kUnreachableBase, 1,
     [](const Paths& p) {
       return build_scanning(p.base) + cannot_walk(p.walked, EACCES) + scan_failed();
     },
     Output::kNothing},

    // --- lint: each unreadable entry is an error of the run, which goes on -
    {Mode::kLint, Fault::kBlockFileCannotBeOpened, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + lint_cannot_open(below(p, "locked.4th"), EACCES) +
              lint_summary(0, 0, 1);
     },
     Output::kNothing},
    {Mode::kLint, Fault::kOtherFileCannotBeOpened, 0,
     [](const Paths& p) { return lint_scanning(p.base) + lint_summary(0, 0, 0); },
     Output::kNothing},
    {Mode::kLint, Fault::kUnreadableDirectory, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + lint_cannot_read(below(p, "sealed"), EACCES) +
              lint_summary(0, 0, 1);
     },
     Output::kNothing},
    {Mode::kLint, Fault::kEntryWithoutStatus, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + lint_cannot_read(below(p, "listed/x.4th"), EACCES) +
              lint_summary(0, 0, 1);
     },
     Output::kNothing},
    {Mode::kLint, Fault::kHiddenUnreadableEntries, 0,
     [](const Paths& p) { return lint_scanning(p.base) + lint_summary(0, 0, 0); },
     Output::kNothing},
    {Mode::kLint, Fault::kUnreadableBase, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + lint_cannot_read(p.walked, EACCES) + lint_summary(0, 0, 1);
     },
     Output::kNothing},
    {Mode::kLint, Fault::kUnreadableBaseWithTrailingSlash, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + lint_cannot_read(p.walked, EACCES) + lint_summary(0, 0, 1);
     },
     Output::kNothing},
    {Mode::kLint, Fault::kUnreadableHiddenBase, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + lint_cannot_read(p.walked, EACCES) + lint_summary(0, 0, 1);
     },
     Output::kNothing},
    {Mode::kLint, Fault::kUnreachableBase, 1,
     [](const Paths& p) {
       return lint_scanning(p.base) + cannot_walk(p.walked, EACCES) + scan_failed();
     },
     Output::kNothing},

    // --- manifest to standard output: skipped with a warning each ---------
    // No scanning line in this mode.
    {Mode::kManifestToStdout, Fault::kBlockFileCannotBeOpened, 0,
     [](const Paths& p) {
       return manifest_skipping(below(p, "locked.4th"), SkipReason::kCannotOpen, EACCES);
     },
     Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kOtherFileCannotBeOpened, 0,
     [](const Paths&) { return std::string(); }, Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kUnreadableDirectory, 0,
     [](const Paths& p) {
       return manifest_skipping(below(p, "sealed"), SkipReason::kCannotRead, EACCES);
     },
     Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kEntryWithoutStatus, 0,
     [](const Paths& p) {
       return manifest_skipping(below(p, "listed/x.4th"), SkipReason::kCannotRead, EACCES);
     },
     Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kHiddenUnreadableEntries, 0,
     [](const Paths&) { return std::string(); }, Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kUnreadableBase, 0,
     [](const Paths& p) { return manifest_skipping(p.walked, SkipReason::kCannotRead, EACCES); },
     Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kUnreadableBaseWithTrailingSlash, 0,
     [](const Paths& p) { return manifest_skipping(p.walked, SkipReason::kCannotRead, EACCES); },
     Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kUnreadableHiddenBase, 0,
     [](const Paths& p) { return manifest_skipping(p.walked, SkipReason::kCannotRead, EACCES); },
     Output::kReportOnStdout},
    {Mode::kManifestToStdout, Fault::kUnreachableBase, 1,
     [](const Paths& p) { return cannot_walk(p.walked, EACCES) + scan_failed(); },
     Output::kNothing},

    // --- manifest to a file: the same warnings, then the file written ------
    {Mode::kManifestToFile, Fault::kBlockFileCannotBeOpened, 0,
     [](const Paths& p) {
       return manifest_skipping(below(p, "locked.4th"), SkipReason::kCannotOpen, EACCES) +
              manifest_written(p.out, 0);
     },
     Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kOtherFileCannotBeOpened, 0,
     [](const Paths& p) { return manifest_written(p.out, 0); }, Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kUnreadableDirectory, 0,
     [](const Paths& p) {
       return manifest_skipping(below(p, "sealed"), SkipReason::kCannotRead, EACCES) +
              manifest_written(p.out, 0);
     },
     Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kEntryWithoutStatus, 0,
     [](const Paths& p) {
       return manifest_skipping(below(p, "listed/x.4th"), SkipReason::kCannotRead, EACCES) +
              manifest_written(p.out, 0);
     },
     Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kHiddenUnreadableEntries, 0,
     [](const Paths& p) { return manifest_written(p.out, 0); }, Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kUnreadableBase, 0,
     [](const Paths& p) {
       return manifest_skipping(p.walked, SkipReason::kCannotRead, EACCES) +
              manifest_written(p.out, 0);
     },
     Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kUnreadableBaseWithTrailingSlash, 0,
     [](const Paths& p) {
       return manifest_skipping(p.walked, SkipReason::kCannotRead, EACCES) +
              manifest_written(p.out, 0);
     },
     Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kUnreadableHiddenBase, 0,
     [](const Paths& p) {
       return manifest_skipping(p.walked, SkipReason::kCannotRead, EACCES) +
              manifest_written(p.out, 0);
     },
     Output::kReportInFile},
    {Mode::kManifestToFile, Fault::kUnreachableBase, 1,
     [](const Paths& p) { return cannot_walk(p.walked, EACCES) + scan_failed(); },
     Output::kNothing},
};

INSTANTIATE_TEST_SUITE_P(ModesAndFaults, UnreadableEntry, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace podwright::testing
