// podwright --incbin-arena: the arena's bytes in a companion file named by
// their XXH64, then the source that names it, then earlier companions
// removed, so that whatever a run leaves, the source in place names a
// companion that is there and holds its arena. The compile of the pair is
// tests/capsule_roundtrip_test.cc's; here only what lands in the folder, the
// refusals, and what a kill at each step or overlapping runs leave.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "expected_text.h"
#include "hash/xxhash64.h"
#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

std::string hex16_of(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string companion_of(const std::string& output_name, const std::string& arena) {
  return output_name + "." + hex16_of(xxhash64(arena.data(), arena.size(), 0)) + ".arena";
}

// The companion the source names, or "" for none.
std::string named_companion(const std::string& source) {
  std::smatch match;
  const std::regex quoted("\"([A-Za-z0-9._+-]+\\.[0-9a-f]{16}\\.arena)\"");
  return std::regex_search(source, match, quoted) ? match[1].str() : "";
}

RunResult run_incbin(const TempDir& tree, const fs::path& out, RunOptions options = {}) {
  return run_podwright({"--incbin-arena", tree.str(), out.string()}, at_epoch(options));
}

// The tests' build of the tool, killed with SIGKILL at `step`.
RunResult run_killed_at(const std::string& step, const TempDir& tree, const fs::path& out) {
  RunOptions options;
  options.env = {"PODWRIGHT_KILL_AT=" + step};
  return run_program(PODWRIGHT_STOP_POINTS_BINARY,
                     {"podwright", "--incbin-arena", tree.str(), out.string()}, at_epoch(options));
}

// Two files in walk order; their arena is `first + second`.
void fill(const TempDir& tree, const std::string& first, const std::string& second) {
  tree.write("a.bin", first);
  tree.write("b/c.bin", second);
}

TEST(IncbinArena, WritesTheArenaBesideTheSourceThatNamesIt) {
  TempDir tree, work;
  const std::string first = bytes({0x00, 0xff, 0x22, 0x5c, 0x0a}), second = "second capsule";
  fill(tree, first, second);
  const fs::path out = work.path() / "capsules.c";
  const RunResult result = run_incbin(tree, out);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, build_log(tree.str(),
                                  progress_line("a.bin", first) +
                                      progress_line(capsule_name("b/c.bin"), second),
                                  2, out.string()));
  const std::string companion = companion_of("capsules.c", first + second);
  EXPECT_EQ(folder_names(work.path()), (Names{"capsules.c", companion}));
  EXPECT_EQ(read_file(work.path() / companion), first + second);
  const std::string source = read_file(out);
  EXPECT_EQ(named_companion(source), companion);
  EXPECT_NE(source.find(".incbin \\\"\" CAPSULE_ARENA_FILE \"\\\", 0, 19\\n\""), std::string::npos);
  EXPECT_NE(source.find("    .arena_size    = 19ULL,\n"), std::string::npos);
  // No folder of this disk: the same tree gives the same source anywhere.
  EXPECT_EQ(source.find(work.str()), std::string::npos);
  EXPECT_EQ(source.find(tree.str()), std::string::npos);
}

// Equal bytes, equal name: a second run, with or without a fixed time,
// rewrites neither file.
TEST(IncbinArena, UnchangedTreeRewritesNothing) {
  TempDir tree, work;
  fill(tree, "one", "two");
  const fs::path out = work.path() / "out.c";
  ASSERT_EQ(run_incbin(tree, out).status, 0);
  const fs::path companion = work.path() / companion_of("out.c", "onetwo");
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
  struct stat before[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path& file = i == 0 ? out : companion;
    fs::last_write_time(file, past);
    ASSERT_EQ(stat(file.c_str(), &before[i]), 0);
  }
  for (bool fixed_time : {true, false}) {
    RunOptions options;
    if (!fixed_time) options.env = {"SOURCE_DATE_EPOCH"};
    const RunResult result = run_podwright({"--incbin-arena", tree.str(), out.string()},
                                           fixed_time ? at_epoch() : options);
    ASSERT_EQ(result.status, 0) << result.err;
    for (int i = 0; i < 2; ++i) {
      const fs::path& file = i == 0 ? out : companion;
      struct stat after;
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before[i].st_ino) << file;
      EXPECT_EQ(after.st_mtim.tv_sec, before[i].st_mtim.tv_sec) << file;
    }
  }
  EXPECT_EQ(folder_names(work.path()).size(), 2u);
}

// With --align and --arena-section the companion holds the padded arena
// and is named by its hash; the dependency file is written, and a second
// run rewrites nothing, as without them.
TEST(IncbinArena, AlignedArenaInASectionKeepsEveryPromise) {
  TempDir tree, work;
  const std::string first = "seven b", second = pattern(300 * 1024, 7);
  fill(tree, first, second);
  const fs::path out = work.path() / "out.c", depfile = work.path() / "out.d";
  const std::vector<std::string> args = {"--depfile",      depfile.string(),  "--align",
                                         "4096",           "--arena-section", "capsules",
                                         "--incbin-arena", tree.str(),        out.string()};
  ASSERT_EQ(run_podwright(args, at_epoch()).status, 0);
  const std::string arena = first + std::string(4096 - first.size(), '\0') + second;
  const fs::path companion = work.path() / companion_of("out.c", arena);
  EXPECT_EQ(read_file(companion), arena);
  const std::string source = read_file(out);
  EXPECT_EQ(named_companion(source), companion.filename().string());
  EXPECT_NE(source.find("__asm__(\".pushsection capsules,\\\"a\\\",%progbits\\n\"\n"
                        "        \".balign 4096\\n\"\n"),
            std::string::npos);
  EXPECT_NE(source.find("    .arena_size    = " + std::to_string(arena.size()) + "ULL,\n"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(depfile));

  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const fs::path& file : {out, companion}) fs::last_write_time(file, past);
  ASSERT_EQ(run_podwright(args, at_epoch()).status, 0);
  for (const fs::path& file : {out, companion}) EXPECT_EQ(fs::last_write_time(file), past) << file;
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", companion.filename().string(), "out.d"}));
}

// A companion of this name that holds other bytes (cut short, edited) is
// replaced, so the source never names a wrong arena.
TEST(IncbinArena, CompanionWithOtherBytesIsReplaced) {
  TempDir tree, work;
  fill(tree, "one", "two");
  const fs::path companion = work.path() / companion_of("out.c", "onetwo");
  work.write(companion.filename().string(), "one");
  ASSERT_EQ(run_incbin(tree, work.path() / "out.c").status, 0);
  EXPECT_EQ(read_file(companion), "onetwo");
}

// After a changed tree only this run's companion of this output is left;
// files that only look alike stay.
TEST(IncbinArena, CompanionsOfEarlierRunsAreRemovedAndNothingElse) {
  TempDir tree, work;
  const fs::path out = work.path() / "out.c";
  fill(tree, "one", "two");
  ASSERT_EQ(run_incbin(tree, out).status, 0);
  const Names look_alike = {"out.c.0123456789abcde.arena",   "out.c.0123456789ABCDEF.arena",
                            "out.c.0123456789abcdef.arena~", "out.c.0123456789abcdef.arenas",
                            "xout.c.0123456789abcdef.arena", "out.0123456789abcdef.arena",
                            "other.c.0123456789abcdef.arena"};
  for (const std::string& name : look_alike) work.write(name, "kept");
  work.write("out.c.fedcba9876543210.arena", "an earlier run's");
  fill(tree, "three", "four");
  ASSERT_EQ(run_incbin(tree, out).status, 0);
  std::set<std::string> expected(look_alike.begin(), look_alike.end());
  expected.insert("out.c");
  expected.insert(companion_of("out.c", "threefour"));
  const Names names = folder_names(work.path());
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
}

// An empty arena is read from no file: none is written, earlier ones go, and
// the source names none.
TEST(IncbinArena, EmptyTreeWritesNoCompanion) {
  TempDir tree, work;
  const fs::path out = work.path() / "out.c";
  fill(tree, "one", "two");
  ASSERT_EQ(run_incbin(tree, out).status, 0);
  fs::remove_all(tree.path() / "b");
  fs::remove(tree.path() / "a.bin");
  const RunResult result = run_incbin(tree, out);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, build_log(tree.str(), "", 0, out.string()));
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c"}));
  const std::string source = read_file(out);
  EXPECT_EQ(named_companion(source), "");
  EXPECT_EQ(source.find(".incbin"), std::string::npos);
  EXPECT_NE(source.find("    .arena_size    = 0ULL,\n"), std::string::npos);
}

// Refused before the walk, so before anything is written: nothing lands in
// the tree or the output's folder, and the refusal is all that is said.
TEST(IncbinArena, RefusalsWriteNothing) {
  struct Case {
    std::string output;  // "TREE/..." is inside the tree, "WORK/..." beside it
    std::string (*message)(std::string_view);
  };
  const Case cases[] = {
      {"TREE/out.c", incbin_inside_tree},
      {"TREE/sub/out.c", incbin_inside_tree},
      {"TREE/sub/../out.c", incbin_inside_tree},
      {"WORK/link-to-tree/out.c", incbin_inside_tree},
      // The source lands where the link leads.
      {"WORK/link-into-tree.c", incbin_inside_tree},
      {"WORK/out put.c", incbin_cannot_name_companion},
      {"WORK/say\"hi\".c", incbin_cannot_name_companion},
      {"WORK/back\\slash.c", incbin_cannot_name_companion},
      {"WORK/caf\xC3\xA9.c", incbin_cannot_name_companion},
      {"WORK/a$b.c", incbin_cannot_name_companion},
      {"WORK/\x1b[2J.c", incbin_cannot_name_companion},
      {"WORK/", incbin_cannot_name_companion},
      {"WORK/fifo", incbin_not_a_regular_file},
      {"WORK/sub", incbin_not_a_regular_file},
  };
  for (const Case& c : cases) {
    TempDir tree, work;
    tree.write("a.bin", "capsule");
    tree.mkdir("sub");
    work.mkdir("sub");
    fs::create_directory_symlink(tree.path(), work.path() / "link-to-tree");
    fs::create_symlink(tree.path() / "new.c", work.path() / "link-into-tree.c");
    ASSERT_EQ(mkfifo((work.path() / "fifo").c_str(), 0644), 0);
    std::string output = c.output;
    if (output.starts_with("TREE/")) output = tree.str() + output.substr(4);
    if (output.starts_with("WORK/")) output = work.str() + output.substr(4);
    SCOPED_TRACE(output);
    const Names tree_before = folder_names(tree.path()), work_before = folder_names(work.path());
    const RunResult result = run_podwright({"--incbin-arena", tree.str(), output}, at_epoch());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.message(output));
    EXPECT_EQ(folder_names(tree.path()), tree_before);
    EXPECT_EQ(folder_names(tree.path() / "sub"), Names{});
    EXPECT_EQ(folder_names(work.path()), work_before);
  }
}

// The dependency file's target stays the source.
TEST(IncbinArena, DependencyFileNamesTheSource) {
  TempDir tree, work;
  fill(tree, "one", "two");
  const fs::path out = work.path() / "out.c", deps = work.path() / "out.d";
  const RunResult result = run_podwright(
      {"--depfile", deps.string(), "--incbin-arena", tree.str(), out.string()}, at_epoch());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(read_file(deps).starts_with(out.string() + ":")) << read_file(deps);
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", companion_of("out.c", "onetwo"), "out.d"}));
}

// A source that cannot be written leaves the previous pair, and takes away
// the companion this run wrote for it, which nothing names.
TEST(IncbinArena, SourceThatCannotBeWrittenTakesItsNewCompanionAway) {
  TempDir tree, work;
  fill(tree, "one", "two");
  const fs::path out = work.path() / "out.c";
  work.write("out.c", "a file of root's that nobody may write\n");
  fs::permissions(work.path(), fs::perms::all);
  const RunResult result = run_incbin(tree, out, as_nobody());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(cannot_create(out.string(), EACCES))) << result.err;
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c"}));
}

// The dependency file comes between the companion and the source: one
// that cannot be written leaves the previous pair and its dependency file,
// and takes away the companion this run wrote, which nothing names.
TEST(IncbinArena, DependencyFileThatCannotBeWrittenLeavesThePreviousPair) {
  TempDir tree, work;
  fill(tree, "one", "two");
  const fs::path out = work.path() / "out.c", deps = work.path() / "out.d";
  ASSERT_EQ(run_podwright({"--depfile", deps.string(), "--incbin-arena", tree.str(), out.string()},
                          at_epoch())
                .status,
            0);
  const std::string source = read_file(out), listed = read_file(deps);
  fill(tree, "three", "four");
  const RunResult result = run_podwright(
      {"--depfile", "/dev/full", "--incbin-arena", tree.str(), out.string()}, at_epoch());
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(failed_to_write("/dev/full", ENOSPC))) << result.err;
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", companion_of("out.c", "onetwo"), "out.d"}));
  EXPECT_EQ(read_file(out), source);
  EXPECT_EQ(read_file(deps), listed);
}

// Capsules of one piece (read, hashed and written in one go), of several
// (copied in the kernel and hashed by a second thread) and a block file
// (read into memory to be checked): the progress lines are the byte
// list's, and the companion holds every capsule in walk order.
TEST(IncbinArena, LargeAndSmallCapsulesAreTheByteListsCapsules) {
  TempDir tree, work;
  constexpr std::size_t kPiece = 256 * 1024;
  std::string arena, lines;
  const std::size_t sizes[] = {1, kPiece - 1, kPiece, kPiece + 1, 12 * kPiece + 5};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "a" + decimal(static_cast<long long>(i)) + ".bin";
    const std::string contents = pattern(sizes[i], static_cast<unsigned>(i));
    tree.write(name, contents);
    arena += contents;
    lines += progress_line(name, contents);
  }
  const std::string block = "Block 2048\n: square  dup * ;\n";
  tree.write("init.4th", block);
  arena += block;
  lines += progress_line("init.4th", block, CapsuleKind::kInit);

  const fs::path out = work.path() / "out.c";
  const RunResult incbin = run_incbin(tree, out);
  ASSERT_EQ(incbin.status, 0) << incbin.err;
  EXPECT_EQ(incbin.err, build_log(tree.str(), lines, 6, out.string()));
  const std::string companion = companion_of("out.c", arena);
  EXPECT_EQ(named_companion(read_file(out)), companion);
  EXPECT_EQ(read_file(work.path() / companion), arena);
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", companion}));

  const fs::path list = work.path() / "list.c";
  const RunResult byte_list = run_podwright({tree.str(), list.string()}, at_epoch());
  EXPECT_EQ(byte_list.err, build_log(tree.str(), lines, 6, list.string()));
}

// A companion that cannot be written (a full disk, a file size limit) is
// found out while the tree is walked, and reported by its name once the
// walk is done: the previous source and companion stay, nothing hidden is
// left beside them.
TEST(IncbinArena, CompanionThatCannotBeWrittenLeavesThePreviousPair) {
  TempDir tree, work;
  fill(tree, "one", "two");
  const fs::path out = work.path() / "out.c";
  ASSERT_EQ(run_incbin(tree, out).status, 0);
  const std::string previous_source = read_file(out);
  const Names previous = folder_names(work.path());

  const std::string large = pattern(3 * 1024 * 1024, 1), small = "small";
  fill(tree, large, small);
  for (SizeSignal size_signal : {SizeSignal::kIgnoredByTheShell, SizeSignal::kLeftToTheTool}) {
    const RunResult result = run_podwright_in_shell(file_size_limit(2048, size_signal),
                                                    {"--incbin-arena", tree.str(), out.string()});
    EXPECT_EQ(result.status, 1);
    const std::string companion = (work.path() / companion_of("out.c", large + small)).string();
    EXPECT_EQ(result.err, build_scanning(tree.str()) + progress_line("a.bin", large) +
                              progress_line(capsule_name("b/c.bin"), small) + collected(2) +
                              failed_to_write(companion, EFBIG));
    EXPECT_EQ(folder_names(work.path()), previous);
    EXPECT_EQ(read_file(out), previous_source);
  }
}

// Compiles `source` in `work` with the round trip's checker, CAPSULE_ARENA_DIR naming
// its folder, and returns what the checker prints.
std::string compiled_capsules(const fs::path& source, const TempDir& work) {
  const std::string gcc = find_program("gcc");
  if (gcc.empty()) return "gcc is not installed";
  const std::string program = (work.path() / "checker").string();
  const std::string dir = "-DCAPSULE_ARENA_DIR=\"" + source.parent_path().string() + "/\"";
  const RunResult compiled = run_program(
      gcc,
      {"gcc", "-std=gnu11", "-I" + std::string(PODWRIGHT_SOURCE_DIR) + "/examples/include", dir,
       source.string(), std::string(PODWRIGHT_SOURCE_DIR) + "/tests/capsule_roundtrip_checker.c",
       "-o", program});
  if (compiled.status != 0) return "compile failed: " + compiled.err;
  return run_program(program, {"checker"}).out;
}

// Killed after the new companion is in place and before the source is: the
// previous source and its companion are both there and still build the
// previous capsules. Killed after the source is in place and before the
// clean-up: the new pair is whole and the earlier companion is still there,
// since it is removed only after the source that no longer names it.
TEST(IncbinArena, KilledBetweenTheStepsLeavesAPairThatBuilds) {
  TempDir old_tree, new_tree, work, reference;
  fill(old_tree, "old capsule", "and its neighbour");
  fill(new_tree, "new capsule", "replaces it");
  const fs::path out = work.path() / "out.c";
  ASSERT_EQ(run_incbin(old_tree, out).status, 0);
  const std::string old_source = read_file(out);
  const std::string old_companion = companion_of("out.c", "old capsuleand its neighbour");
  const std::string new_companion = companion_of("out.c", "new capsulereplaces it");
  const fs::path old_reference = reference.path() / "old.c";
  ASSERT_EQ(run_podwright({old_tree.str(), old_reference.string()}, at_epoch()).status, 0);
  const std::string old_capsules = compiled_capsules(old_reference, reference);
  ASSERT_TRUE(old_capsules.starts_with("directory ")) << old_capsules;

  RunResult killed = run_killed_at("companion-written", new_tree, out);
  EXPECT_EQ(killed.status, -1) << killed.err;
  EXPECT_EQ(read_file(out), old_source);
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", old_companion, new_companion}));
  EXPECT_EQ(compiled_capsules(out, reference), old_capsules);

  ASSERT_EQ(run_incbin(old_tree, out).status, 0);
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", old_companion}));
  killed = run_killed_at("source-written", new_tree, out);
  EXPECT_EQ(killed.status, -1) << killed.err;
  EXPECT_EQ(named_companion(read_file(out)), new_companion);
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", old_companion, new_companion}));

  // Without a kill, the stop points change nothing.
  const RunResult finished = run_killed_at("no-such-step", old_tree, out);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(read_file(out), old_source);
  EXPECT_EQ(folder_names(work.path()), (Names{"out.c", old_companion}));
}

// Runs of different trees into one output overlap, round after round: each
// time the source left in place names a companion that exists, hashes to its
// name and holds one tree's whole arena, the size the source says; no other
// companion and no temporary is left.
// Messages into a pipe that nobody reads any more (`2>&1 | head` once head
// has ended): the first one ends the run by SIGPIPE, while the arena is
// being gathered in its hidden file beside the output, which goes too.
TEST(IncbinArena, ClosedPipeLeavesNoHiddenFile) {
  TempDir tree, work;
  for (unsigned i = 0; i < 200; ++i) tree.write("c" + decimal(i) + ".bin", pattern(4096, i));
  const fs::path out = work.path() / "out.c";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  const std::string binary = podwright_binary();
  std::vector<std::string> args = {"podwright", "--incbin-arena", tree.str(), out.string()};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, binary.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_EQ(folder_names(work.path()), Names{});
}

// A run that finds another holding the output folder's lock says so, once,
// waits for it, and then writes as usual.
TEST(IncbinArena, HeldLockIsAnnouncedAndWaitedFor) {
  const std::string flock = find_program("flock");
  if (flock.empty()) GTEST_SKIP() << "flock is not installed";
  TempDir tree, work, side;
  fill(tree, "one", "two");
  const fs::path out = work.path() / "out.c", held = side.path() / "held";
  // flock holds the folder for 2 s; the tool starts once it holds it.
  const std::string script =
      "\"$1\" \"$2\" sh -c ': >\"$0\"; sleep 2' \"$3\" & "
      "while [ ! -e \"$3\" ]; do sleep 0.01; done; "
      "\"$0\" --incbin-arena \"$4\" \"$5\"; status=$?; wait; exit $status";
  const auto start = std::chrono::steady_clock::now();
  const RunResult result = run_program("/bin/sh",
                                       {"sh", "-c", script, podwright_binary(), flock, work.str(),
                                        held.string(), tree.str(), out.string()},
                                       at_epoch());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  const std::string waiting = waiting_for_folder_lock(work.str());
  const std::size_t at = result.err.find(waiting);
  ASSERT_NE(at, std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(waiting, at + 1), std::string::npos) << result.err;
  EXPECT_TRUE(result.err.ends_with(waiting + wrote(out.string()))) << result.err;
  EXPECT_EQ(named_companion(read_file(out)), companion_of("out.c", "onetwo"));
}

TEST(IncbinArena, OverlappingRunsLeaveASourceWhoseCompanionIsThere) {
  constexpr int kTrees = 3, kRounds = 25;
  TempDir work;
  std::vector<std::unique_ptr<TempDir>> trees;
  std::set<std::string> arenas;
  const fs::path out = work.path() / "out.c";
  // sh -c <script> <tool> <output> <tree>...: every tree at once.
  std::vector<std::string> args = {
      "sh", "-c",
      "out=$1; shift; pids=; for tree; do \"$0\" --incbin-arena \"$tree\" \"$out\" 2>/dev/null &"
      " pids=\"$pids $!\"; done; for pid in $pids; do wait $pid || exit 1; done",
      podwright_binary(), out.string()};
  for (int i = 0; i < kTrees; ++i) {
    trees.push_back(std::make_unique<TempDir>());
    const std::string first(1000 * (i + 1), static_cast<char>('a' + i));
    const std::string second = "tree " + std::to_string(i);
    fill(*trees.back(), first, second);
    arenas.insert(first + second);
    args.push_back(trees.back()->str());
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RunResult result = run_program("/bin/sh", args, at_epoch());
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string source = read_file(out);
    const std::string companion = named_companion(source);
    ASSERT_NE(companion, "");
    ASSERT_TRUE(fs::exists(work.path() / companion));
    const std::string arena = read_file(work.path() / companion);
    EXPECT_EQ(companion_of("out.c", arena), companion);
    EXPECT_EQ(arenas.count(arena), 1u);
    EXPECT_NE(source.find("    .arena_size    = " + std::to_string(arena.size()) + "ULL,\n"),
              std::string::npos);
    EXPECT_EQ(folder_names(work.path()), (Names{"out.c", companion}));
  }
}

}  // namespace
}  // namespace podwright::testing
