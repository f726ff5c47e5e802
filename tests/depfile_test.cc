// --depfile <file>: before the output is written, a dependency file that
// names what the run read, so that make and Ninja run podwright again when
// one of those changes, and only then.
//
// Each case runs the tool from a test folder with relative paths, as a
// build rule does, and compares the whole dependency file, the whole
// standard error, and what the run left in the output folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "expected_text.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The arguments of a writing form with --depfile before them.
std::vector<std::string> depfile_arguments(Form form, const std::string& depfile,
                                           const std::string& tree, const std::string& out) {
  // The option and its file name lead, and the form's own arguments from form_arguments follow in
  // their order, since the tool requires --depfile to be followed by a form that writes an output
  // file.
  std::vector<std::string> args = {"--depfile", depfile};
  for (std::string& arg : form_arguments(form, tree, out)) args.push_back(std::move(arg));
  return args;
}

// The walk path of `relative` below `tree` as given.
std::string below(const std::string& tree, const std::string& relative) {
  // Adds a slash only when the tree lacks one, so "caps" gives "caps/a.4th" and "./caps/" gives
  // "./caps/a.4th". The tree's own spelling is kept, so the expected paths match whichever
  // spelling a case passes.
  return tree.ends_with('/') ? tree + relative : tree + "/" + relative;
}

// A tree with a sub-folder, a space in a name, an empty file and a hidden
// file. `read` marks what build mode reads; manifest mode reads block files
// only.
struct Entry {
  // An empty path stands for the tree root itself, and read_by lists it as the tree argument.
  std::string path;  // below the tree; a folder ends with '/'
  std::string contents;
};
// The entries are in walk order, and read_by depends on that order. log() reads kTree[6] for the
// contents of sub/logo.bin, so an entry added before it shifts that index.
const std::vector<Entry> kTree = {
    {"", ""},
    {".hidden.4th", "Block 2050\n"},
    {"a.4th", "Block 2048\n"},
    {"empty.bin", ""},
    {"sub/", ""},
    {"sub/c.4th", "Block 2049\n"},
    {"sub/logo.bin", std::string("\x89PNG\r\n\x1a\n\0", 9)},
    {"with space/", ""},
    {"with space/b.bin", "y"},
};

// What each form reads of kTree, in walk order: the tree as given, the
// folders entered, the files opened; never the hidden file.
std::vector<std::string> read_by(Form form, const std::string& tree) {
  std::vector<std::string> paths;
  for (const Entry& entry : kTree) {
    // The root entry yields the tree exactly as given, always first.
    if (entry.path.empty()) {
      paths.push_back(tree);
      continue;
    }
    const bool folder = entry.path.ends_with('/');
    // Only a leading '.' of the relative path is tested, which covers .hidden.4th at the top
    // level. That file is neither read nor listed in any form.
    if (entry.path.starts_with(".")) continue;
    // Folders are still listed in manifest mode, but only .4th files are. For "caps" this yields
    // caps, caps/a.4th, caps/sub, caps/sub/c.4th and caps/with space. Build forms also list
    // empty.bin, logo.bin and b.bin, because those files are opened even when they are skipped.
    if (!folder && form == Form::kManifest && !entry.path.ends_with(".4th")) continue;
    // A folder's trailing '/' is dropped, so "sub/" becomes "caps/sub".
    paths.push_back(below(tree, folder ? entry.path.substr(0, entry.path.size() - 1) : entry.path));
  }
  return paths;
}

class Depfile : public ::testing::TestWithParam<Form> {
 protected:
  // Builds kTree under caps/ in a fresh temporary folder for each case. The root entry has no file
  // of its own to make.
  void SetUp() override {
    for (const Entry& entry : kTree) {
      if (entry.path.empty()) continue;
      if (entry.path.ends_with('/')) {
        dir.mkdir("caps/" + entry.path);
      } else {
        dir.write("caps/" + entry.path, entry.contents);
      }
    }
  }

  // The working folder is the temporary folder, so relative tree, output and depfile paths resolve
  // there, as they would from a build rule. The options are taken by value, so setting cwd does
  // not touch the caller's copy.
  RunResult run(const std::string& depfile, const std::string& tree = "caps",
                const std::string& out = "out/o.c", RunOptions options = at_epoch()) {
    options.cwd = dir.str();
    return run_podwright(depfile_arguments(GetParam(), depfile, tree, out), options);
  }

  // Standard error of a run of kTree that wrote `out`.
  std::string log(const std::string& tree, const std::string& out = "out/o.c") const {
    // The manifest form logs a single line with count 2, for a.4th and sub/c.4th; the hidden block
    // file is not counted.
    if (GetParam() == Form::kManifest) return manifest_written(out, 2);
    // Build forms log one progress line for each of the four capsules, with '/' turned into ':' by
    // capsule_name. empty.bin gets a warning in its walk position and is not counted.
    std::string lines = progress_line("a.4th", "Block 2048\n") +
                        skipping_empty_file(below(tree, "empty.bin")) +
                        progress_line(capsule_name("sub/c.4th"), "Block 2049\n") +
                        progress_line(capsule_name("sub/logo.bin"), kTree[6].contents) +
                        progress_line(capsule_name("with space/b.bin"), "y");
    // With a count of 4 the no-files warning is left out, and the log ends with the "wrote" line
    // for `out`.
    return build_log(tree, lines, 4, out);
  }

  // dir is declared before out_dir, so it is constructed first, as out_dir's initializer needs.
  TempDir dir;
  const fs::path out_dir = dir.mkdir("out");
};

// Three spellings of one tree are tried: relative, dotted with a trailing slash, and absolute. The
// dependency file must list each spelling as given.
TEST_P(Depfile, ListsTheTreeAsGivenAndWhatTheRunRead) {
  for (const std::string& tree :
       {std::string("caps"), std::string("./caps/"), dir.str() + "/caps"}) {
    SCOPED_TRACE(tree);
    // Removing o.d first makes each spelling write a fresh file rather than find the one the
    // previous spelling left unchanged.
    fs::remove(out_dir / "o.d");
    RunResult result = run("out/o.d", tree);
    EXPECT_EQ(result.status, 0);
    // Nothing goes to standard output, even in the manifest form, because an output file is named.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, log(tree));
    EXPECT_EQ(read_file(out_dir / "o.d"), dependency_rules("out/o.c", read_by(GetParam(), tree)));
  }
  // Only the output and the dependency file remain, so no temporary file is left beside them.
  EXPECT_EQ(folder_names(out_dir), (Names{"o.c", "o.d"}));
}

TEST_P(Depfile, IsLeftUntouchedWhenUnchangedAndReplacedWhenTheTreeChanges) {
  ASSERT_EQ(run("out/o.d").status, 0);
  // The file is aged first, so a rewrite would show as a changed modification time, while an
  // untouched file compares equal in full.
  set_old_date(out_dir / "o.d");
  const FileState before = file_state(out_dir / "o.d");
  RunResult again = run("out/o.d");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, log("caps"));
  EXPECT_EQ(file_state(out_dir / "o.d"), before);

  // sub/new.4th sorts after sub/logo.bin and before "with space". It is a .4th file, so every form
  // reads it, and the insert position holds for both lists.
  dir.write("caps/sub/new.4th", "Block 2051\n");
  RunResult changed = run("out/o.d");
  EXPECT_EQ(changed.status, 0) << changed.err;
  std::vector<std::string> expected = read_by(GetParam(), "caps");
  expected.insert(std::find(expected.begin(), expected.end(), "caps/with space"),
                  "caps/sub/new.4th");
  EXPECT_EQ(read_file(out_dir / "o.d"), dependency_rules("out/o.c", expected));
  // The earlier aging guarantees that the replaced file's time differs.
  EXPECT_NE(file_state(out_dir / "o.d").mtime_seconds, before.mtime_seconds);
  EXPECT_EQ(folder_names(out_dir), (Names{"o.c", "o.d"}));
}

TEST_P(Depfile, FailedRunWritesNoneAndLeavesAnEarlierOneAsItWas) {
  struct Failure {
    const char* label;
    std::string tree;
    std::string error;  // the run's whole standard error
  };
  // The manifest form prints no scanning line, so for a missing tree its log starts with the walk
  // error.
  const std::string scanning_gone = GetParam() == Form::kManifest ? "" : build_scanning("gone");
  std::vector<Failure> failures = {
      {"missing tree", "gone", scanning_gone + cannot_walk("gone", ENOENT) + scan_failed()}};
  // The violation case is skipped for the manifest form, where bad.4th would be listed and the run
  // would succeed.
  if (GetParam() != Form::kManifest) {
    // A block file with a violation stops a build; a manifest lists it.
    failures.push_back({"violation", "caps",
                        build_scanning("caps") + progress_line("a.4th", "Block 2048\n") +
                            block_out_of_range("caps/bad.4th", 1, 1) +
                            violations_stop_build("caps/bad.4th", 1) + scan_failed()});
  }
  for (const Failure& failure : failures) {
    SCOPED_TRACE(failure.label);
    // bad.4th exists only around the failing runs. It is removed before the run that must succeed
    // and again at the end, so the next failure starts from the plain tree.
    if (failure.tree == "caps") dir.write("caps/bad.4th", "Block 1\n");
    // A run with no earlier dependency file must leave none behind, and no fresh.c either.
    RunResult fresh = run("out/fresh.d", failure.tree, "out/fresh.c");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.err, failure.error);
    EXPECT_FALSE(fs::exists(out_dir / "fresh.d"));

    fs::remove(dir.path() / "caps/bad.4th");
    ASSERT_EQ(run("out/o.d").status, 0);
    set_old_date(out_dir / "o.d");
    const FileState earlier = file_state(out_dir / "o.d");
    if (failure.tree == "caps") dir.write("caps/bad.4th", "Block 1\n");
    // The same failure after a good run must leave the aged o.d exactly as it was, in time and
    // content.
    RunResult result = run("out/o.d", failure.tree);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, failure.error);
    EXPECT_EQ(file_state(out_dir / "o.d"), earlier);
    // Only the good run's two files remain, so the failing runs added nothing to the output
    // folder.
    EXPECT_EQ(folder_names(out_dir), (Names{"o.c", "o.d"}));
    fs::remove(dir.path() / "caps/bad.4th");
  }
}

// A dependency file that cannot be written fails the run before the output
// is written: a new output beside the old list would be trusted while a
// capsule that only the new list names changes. The previous output stays.
TEST_P(Depfile, FailedWriteIsAnErrorAndNoOutputIsWritten) {
  struct WriteFailure {
    std::string depfile;
    std::string message;
  };
  // /dev/full is only written to, never replaced: a device is written in place.
  for (const WriteFailure& failure :
       {WriteFailure{"/dev/full", failed_to_write("/dev/full", ENOSPC)},
        WriteFailure{"out/missing/o.d", cannot_create("out/missing/o.d", ENOENT)}}) {
    SCOPED_TRACE(failure.depfile);
    // A known earlier output is planted so the case can show that the failed dependency write
    // leaves it as it was.
    const std::string previous = "the previous output\n";
    dir.write("out/o.c", previous);
    RunResult result = run(failure.depfile);
    EXPECT_EQ(result.status, 1);
    // The expected log is the normal log with its last line removed, because the dependency file
    // fails before the output is written. The failure message then takes that line's place.
    std::string expected_log = log("caps");
    const std::string wrote_line =
        GetParam() == Form::kManifest ? manifest_written("out/o.c", 2) : wrote("out/o.c");
    // Asserted so that the trimming below is sure to cut exactly the final "wrote" or manifest
    // line.
    ASSERT_TRUE(expected_log.ends_with(wrote_line));
    expected_log.resize(expected_log.size() - wrote_line.size());
    EXPECT_EQ(result.err, expected_log + failure.message);
    EXPECT_EQ(read_file(out_dir / "o.c"), previous);
    // Nothing was added to out, not even out/missing, so the folder the depfile path asked for was
    // not created.
    EXPECT_EQ(folder_names(out_dir), Names{"o.c"});
  }
}

// Every Depfile case runs once for each of the three writing forms, named by form_name.
INSTANTIATE_TEST_SUITE_P(Forms, Depfile,
                         ::testing::Values(Form::kBuild, Form::kStringArena, Form::kManifest),
                         [](const auto& info) { return std::string(form_name(info.param)); });

// --- names the dependency file cannot list ------------------------------------

struct UnlistableCase {
  const char* label;
  // Odd characters may sit in the file name or in a folder part, as in "odd:dir/inner.4th".
  std::string path;  // below the tree; its folder is made first
};

// Lets gtest show the label instead of raw bytes when a case fails.
void PrintTo(const UnlistableCase& c, std::ostream* os) { *os << c.label; }

class Unlistable : public ::testing::TestWithParam<UnlistableCase> {};

TEST_P(Unlistable, StandsInOnceAndNothingOfTheNameIsWritten) {
  const UnlistableCase& c = GetParam();
  TempDir dir;
  dir.write("caps/a.4th", "Block 2048\n");
  dir.write("caps/sub/z.bin", "z");
  // Each odd name ends in .4th, so the manifest form reads it too.
  dir.write("caps/sub/" + c.path, "Block 2050\n");
  const fs::path out_dir = dir.mkdir("out");
  RunOptions options = at_epoch();
  options.cwd = dir.str();
  for (Form form : {Form::kBuild, Form::kManifest}) {
    SCOPED_TRACE(form_name(form));
    // The name is a block file's, so that the manifest reads it too.
    RunResult result =
        run_podwright(depfile_arguments(form, "out/o.d", "caps", "out/o.c"), options);
    EXPECT_EQ(result.status, 0) << result.err;
    // The odd name is absent from the list, and a single entry from unlisted_stand_in, the
    // dependency file's path plus ".unlisted", takes its place. For a folder case this one entry
    // also covers the file inside it.
    std::vector<std::string> listed = {"caps", "caps/a.4th", "caps/sub"};
    if (form == Form::kBuild) listed.push_back("caps/sub/z.bin");
    listed.push_back(unlisted_stand_in("out/o.d"));
    EXPECT_EQ(read_file(out_dir / "o.d"), dependency_rules("out/o.c", listed));
    // The top folder still holds only caps and out, so no file was created from any part of an odd
    // name.
    EXPECT_EQ(folder_names(dir.path()), (Names{"caps", "out"}));
  }
}

// Each value pairs a label, used as the test name, with a name holding one character the
// dependency file cannot carry.
INSTANTIATE_TEST_SUITE_P(
    Names, Unlistable,
    ::testing::Values(UnlistableCase{"Colon", "a:b.4th"},
                      UnlistableCase{"CommandAfterSemicolon", "x;touch PWNED.4th"},
                      UnlistableCase{"MakeVariable", "$(HOME).4th"},
                      UnlistableCase{"Dollar", "$x.4th"}, UnlistableCase{"Hash", "x#y.4th"},
                      UnlistableCase{"LineFeed", "line\nfeed.4th"},
                      UnlistableCase{"Backslash", "back\\slash.4th"},
                      UnlistableCase{"Percent", "50%.4th"}, UnlistableCase{"Equals", "a=b.4th"},
                      UnlistableCase{"Star", "a*b.4th"}, UnlistableCase{"Quote", "it's.4th"},
                      UnlistableCase{"Tab", "a\tb.4th"},
                      // A folder: neither it nor what is in it is listed.
                      UnlistableCase{"FolderWithAColon", "odd:dir/inner.4th"}),
    [](const auto& info) { return std::string(info.param.label); });

// --- paths refused before anything is written ----------------------------------

enum class Refusal { kIsOutput, kInsideTree, kCannotNameDepfile, kCannotNameOutput };

// With the defaults, a case that gives only a label, form, depfile and output expects the "is the
// output file" refusal for tree caps, with no links and no earlier output.
struct RefusalCase {
  const char* label;
  Form form;
  std::string depfile;
  std::string out;
  std::string tree = "caps";
  // The link path is relative to the temporary folder, and the target text is stored as given, so
  // it resolves from the link's own folder: "out/o.d" to "o.c" reaches out/o.c.
  std::vector<std::pair<std::string, std::string>> links = {};  // path, what it points to
  bool previous_output = false;                                 // an earlier output is at `out`
  Refusal refusal = Refusal::kIsOutput;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class RefusedPath : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedPath, IsRefusedWithNothingWritten) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  dir.write("caps/a.4th", "Block 2048\n");
  dir.write("caps/sub/b.bin", "b");
  dir.mkdir("out");
  // Links are made before anything else is written, so a link to a file not yet present, such as
  // ../caps/new.d, stays dangling.
  for (const auto& [path, target] : c.links) fs::create_symlink(target, dir.path() / path);
  const std::string previous = "an earlier output\n";
  if (c.previous_output) dir.write(c.out, previous);
  // The listings are taken after the setup, so equal listings afterwards show that the refused run
  // created and removed nothing.
  const Names out_before = folder_names(dir.path() / "out");
  const Names tree_before = folder_names(dir.path() / "caps");
  const Names sub_before = folder_names(dir.path() / "caps/sub");

  RunOptions options = at_epoch();
  options.cwd = dir.str();
  RunResult result = run_podwright(depfile_arguments(c.form, c.depfile, c.tree, c.out), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  switch (c.refusal) {
    case Refusal::kIsOutput:
      EXPECT_EQ(result.err, depfile_is_output(c.depfile));
      break;
    case Refusal::kInsideTree:
      EXPECT_EQ(result.err, depfile_inside_tree(c.depfile));
      break;
    case Refusal::kCannotNameDepfile:
      EXPECT_EQ(result.err, cannot_name_in_depfile(c.depfile));
      break;
    case Refusal::kCannotNameOutput:
      // An output-name refusal names the output path, not the depfile.
      EXPECT_EQ(result.err, cannot_name_in_depfile(c.out));
      break;
  }
  EXPECT_EQ(folder_names(dir.path() / "out"), out_before);
  EXPECT_EQ(folder_names(dir.path() / "caps"), tree_before);
  EXPECT_EQ(folder_names(dir.path() / "caps/sub"), sub_before);
  if (c.previous_output) {
    EXPECT_EQ(read_file(dir.path() / c.out), previous);
  }
}

// The cases cover the same file reached by equal paths, by other spellings and through links;
// paths inside the tree, directly or through links; and names a rule cannot carry.
INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPath,
    ::testing::Values(RefusalCase{"SamePath", Form::kBuild, "out/o.c", "out/o.c"},
                      RefusalCase{"SamePathManifest", Form::kManifest, "out/o.md", "out/o.md"},
                      RefusalCase{"SameFileSpelledOtherwise", Form::kStringArena, "out/./o.c",
                                  "out/o.c"},
                      RefusalCase{"SameFileThroughALinkedFolder",
                                  Form::kBuild,
                                  "outlink/o.c",
                                  "out/o.c",
                                  "caps",
                                  {{"outlink", "out"}}},
                      RefusalCase{"LinkToTheEarlierOutput",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/o.c",
                                  "caps",
                                  {{"out/o.d", "o.c"}},
                                  true},
                      // Before the first run the output does not exist yet; written, the
                      // dependency file would replace it.
                      RefusalCase{"LinkToTheOutputNotYetWritten",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/o.c",
                                  "caps",
                                  {{"out/o.d", "o.c"}}},
                      RefusalCase{"LinkToTheManifestNotYetWritten",
                                  Form::kManifest,
                                  "out/o.d",
                                  "out/o.md",
                                  "caps",
                                  {{"out/o.d", "o.md"}}},
                      RefusalCase{"OutputLinkToTheDependencyFileNotYetWritten",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/o.c",
                                  "caps",
                                  {{"out/o.c", "o.d"}}},
                      RefusalCase{"InsideTheTree",
                                  Form::kBuild,
                                  "caps/o.d",
                                  "out/o.c",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"InsideASubFolder",
                                  Form::kManifest,
                                  "caps/sub/o.d",
                                  "out/o.md",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"InsideTheTreeThroughDotSlash",
                                  Form::kBuild,
                                  "./caps/o.d",
                                  "out/o.c",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"InsideTheTreeThroughALinkToIt",
                                  Form::kBuild,
                                  "tl/o.d",
                                  "out/o.c",
                                  "caps",
                                  {{"tl", "caps"}},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"InsideTheTreeGivenThroughALink",
                                  Form::kBuild,
                                  "caps/o.d",
                                  "out/o.c",
                                  "tl",
                                  {{"tl", "caps"}},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"LinkToAFileOfTheTree",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/o.c",
                                  "caps",
                                  {{"out/o.d", "../caps/a.4th"}},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"LinkToANewFileInTheTree",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/o.c",
                                  "caps",
                                  {{"out/o.d", "../caps/new.d"}},
                                  false,
                                  Refusal::kInsideTree},
                      RefusalCase{"DepfileWithAColon",
                                  Form::kBuild,
                                  "out/a:b.d",
                                  "out/o.c",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kCannotNameDepfile},
                      RefusalCase{"OutputWithAColon",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/a:b.c",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kCannotNameOutput},
                      RefusalCase{"OutputEndingInASpace",
                                  Form::kBuild,
                                  "out/o.d",
                                  "out/o.c ",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kCannotNameOutput},
                      // make would read the rule as one for its special target.
                      RefusalCase{"OutputThatMakeReadsAsASpecialTarget",
                                  Form::kManifest,
                                  "out/o.d",
                                  "./.IGNORE",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kCannotNameOutput},
                      RefusalCase{"ManifestWithADollar",
                                  Form::kManifest,
                                  "out/o.d",
                                  "out/$x.md",
                                  "caps",
                                  {},
                                  false,
                                  Refusal::kCannotNameOutput}),
    [](const auto& info) { return std::string(info.param.label); });

// --- a tree reached by another path --------------------------------------------

// The tree's folder bind-mounted below itself, as a container's volume or a
// build sandbox shows it: bm/caps is caps, by identity, though no path text
// says so. Every path a run writes is refused there as in caps itself: the
// dependency file, and the incbin form's source and companion.
TEST(InsideTheTree, IsDecidedByIdentityThroughABindMount) {
  // Mounting needs root, so other users skip the case rather than fail it.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempDir dir;
  dir.write("caps/a.4th", "Block 2048\n");
  dir.mkdir("bm");
  dir.mkdir("out");
  RunOptions options = at_epoch();
  options.cwd = dir.str();
  // The temporary folder's path is passed through PW_DIR, so the quoted shell text can use it
  // without splicing it in.
  options.env = {"PW_DIR=" + dir.str()};
  // unshare -m opens a new mount namespace, and inside it the temporary folder is bind-mounted
  // onto its own bm folder, so bm/caps is caps. The inner shell then execs "$0" with "$@", which
  // the outer shell passes through.
  const std::string mounted =
      "exec unshare -m sh -c 'mount --bind \"$PW_DIR\" \"$PW_DIR/bm\" && exec \"$0\" \"$@\"' "
      "\"$0\" \"$@\"";
  // The same mount is probed without running the tool. A nonzero status means this environment
  // forbids it, so the case is skipped instead of failing for that reason.
  if (const RunResult probe = run_podwright_in_shell(
          "unshare -m sh -c 'mount --bind \"$PW_DIR\" \"$PW_DIR/bm\"'", {}, options);
      probe.status != 0) {
    GTEST_SKIP() << "cannot bind-mount a folder in a new mount namespace here: " << probe.err;
  }
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each case writes into bm/caps: a dependency file for the build and manifest forms, and an
  // incbin source with and without --depfile.
  const Case cases[] = {
      {{"--depfile", "bm/caps/o.d", "caps", "out/o.c"}, depfile_inside_tree("bm/caps/o.d")},
      {{"--depfile", "bm/caps/o.d", "--manifest", "caps", "out/o.md"},
       depfile_inside_tree("bm/caps/o.d")},
      {{"--incbin-arena", "caps", "bm/caps/o.c"}, incbin_inside_tree("bm/caps/o.c")},
      {{"--depfile", "out/o.d", "--incbin-arena", "caps", "bm/caps/o.c"},
       incbin_inside_tree("bm/caps/o.c")},
  };
  for (const Case& c : cases) {
    // The trace shows the first two arguments, enough to tell the cases apart.
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const RunResult result = run_podwright_in_shell(mounted, c.args, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.error);
    // After each refusal caps still holds only a.4th and out stays empty, so no incbin companion
    // was written either.
    EXPECT_EQ(folder_names(dir.path() / "caps"), Names{"a.4th"});
    EXPECT_EQ(folder_names(dir.path() / "out"), Names{});
  }
}

}  // namespace
}  // namespace podwright::testing
