// An output is replaced whole or not at all, and never by writing over a
// file of the tree itself.
//
// A kernel build trusts whatever file it finds at the output path, so every
// way a run can end early (a write error part way, Ctrl-C, a CI timeout's
// SIGTERM, a closed terminal's SIGHUP, a closed pipe's SIGPIPE, SIGKILL, a second build writing the
// same path) must leave either the previous output exactly as it was or a
// complete new one, and no stray hidden file beside it. Each case keeps a
// previous output at the path and compares what is there afterwards byte for
// byte; outputs are compared with a run of the same tree to another path.
// Where no temporary can take the output's place (a folder the user may not
// write, a path too long, a refused rename), the output is written in place:
// then a failed or interrupted run leaves it empty and dated 1970 instead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <tuple>

#include "expected_text.h"
#include "output/output_file.h"
#include "program_lookup.h"
#include "test_support.h"

extern char** environ;

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

const std::string kPreviousOutput =
    "the previous output, which every failed run must leave alone\n";

// Compares two files in pieces, so that outputs of a hundred megabytes need
// not be held in memory twice.
bool same_contents(const fs::path& a, const fs::path& b) {
  std::error_code error;
  if (fs::file_size(a, error) != fs::file_size(b, error) || error) return false;
  std::ifstream in_a(a, std::ios::binary), in_b(b, std::ios::binary);
  std::vector<char> piece_a(1 << 20), piece_b(1 << 20);
  while (in_a && in_b) {
    in_a.read(piece_a.data(), static_cast<std::streamsize>(piece_a.size()));
    in_b.read(piece_b.data(), static_cast<std::streamsize>(piece_b.size()));
    if (in_a.gcount() != in_b.gcount()) return false;
    if (std::memcmp(piece_a.data(), piece_b.data(), static_cast<std::size_t>(in_a.gcount())) != 0)
      return false;
  }
  return true;
}

fs::perms permission_bits(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

// --- a run in the background --------------------------------------------------

// Waits for `pid` to end, killing it once `seconds` have passed; returns the
// wait status.
int wait_with_limit(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

// Starts podwright through /bin/sh (`script` ends by exec-ing it, so the
// shell's process becomes the tool's) with a pinned generation time, its
// output streams in `log`. The interrupts start at their default action
// whatever the test runner inherited; only the script may ignore one.
pid_t start_in_shell(const std::string& script, const std::vector<std::string>& args,
                     const fs::path& log, const std::vector<std::string>& env = {}) {
  std::vector<std::string> strings = {"sh", "-c", script, podwright_binary()};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings = {"SOURCE_DATE_EPOCH=0"};
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with("SOURCE_DATE_EPOCH=")) env_strings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal_number);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Watches a folder for the creation of a hidden file.
class CreationWatch {
 public:
  explicit CreationWatch(const fs::path& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  ~CreationWatch() {
    if (fd_ >= 0) close(fd_);
  }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  bool ok() const { return fd_ >= 0; }

  // True once a hidden name appears; false when `pid` ends first or after
  // `seconds`.
  bool wait_for_hidden(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    alignas(inotify_event) char events[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready = {fd_, POLLIN, 0};
      if (poll(&ready, 1, 5) > 0) {
        ssize_t got = read(fd_, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0 && event->name[0] == '.') return true;
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      } else {
        // WNOWAIT leaves an ended child for the caller to collect.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
          return false;
        }
      }
    }
    return false;
  }

 private:
  int fd_;
};

// --- modes and their outputs ----------------------------------------------------

// A tree whose build and manifest outputs are both several kilobytes, and
// the output of a run of the mode to a path where nothing was before.
class ModeTree {
 protected:
  void make_tree(Mode mode) {
    mode_ = mode;
    for (int i = 0; i < 40; ++i) {
      const std::string name = "f" + decimal(10 + i) + ".4th";
      const std::string contents = "Block " + decimal(2048 + i) + "\n";
      dir.write("caps/" + name, contents);
      progress_lines += progress_line(name, contents);
      records.push_back({name, contents, 2048 + i});
    }
    const std::string logo = pattern(4096, 7);
    dir.write("caps/logo.bin", logo);
    progress_lines += progress_line("logo.bin", logo);
    reference = run_podwright(mode_arguments(mode_, tree, reference_path), at_epoch());
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(reference.err, wrote_log(reference_path));
    reference_text = read_file(reference_path);
    if (mode_ == Mode::kManifestToFile) {
      ASSERT_EQ(reference_text, manifest_report(records));
    }
  }

  RunResult run(const std::string& output, RunOptions options = at_epoch()) const {
    return run_podwright(mode_arguments(mode_, tree, output), options);
  }
  // Standard error of a run that wrote `output`.
  std::string wrote_log(const std::string& output) const {
    if (mode_ == Mode::kManifestToFile) return manifest_written(output, 40);
    return build_log(tree, progress_lines, 41, output);
  }
  // Standard error of a run that ended with `error` instead of writing.
  std::string failed_with(const std::string& error) const {
    if (mode_ == Mode::kManifestToFile) return error;
    return build_scanning(tree) + progress_lines + collected(41) + error;
  }

  Mode mode_ = Mode::kBuild;
  TempDir dir;
  const std::string tree = dir.str() + "/caps";
  const fs::path out_dir = dir.mkdir("out");
  const std::string out = (out_dir / "out.c").string();
  const std::string reference_path = (dir.mkdir("reference") / "out.c").string();
  std::string progress_lines;  // the build's, in walk order
  std::vector<ManifestRecord> records;
  RunResult reference;
  std::string reference_text;
};

class Replace : public ::testing::TestWithParam<Mode>, protected ModeTree {
 protected:
  void SetUp() override { make_tree(GetParam()); }
};

TEST_P(Replace, WriteFailingPartWayKeepsThePreviousOutput) {
  dir.write("out/out.c", kPreviousOutput);
  // Ignoring SIGXFSZ here keeps this about the write-error path alone; the
  // tool's own handling of the signal is tested with the memory limits.
  RunResult result =
      run_podwright_in_shell(file_size_limit(4), mode_arguments(GetParam(), tree, out));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, failed_with(failed_to_write(out, EFBIG)));
  EXPECT_EQ(read_file(out), kPreviousOutput);
  EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
}

TEST_P(Replace, ExistingOutputKeepsItsPermissionBitsAndOwner) {
  for (fs::perms bits : {fs::perms(0640), fs::perms(0755), fs::perms(0600), fs::perms(0604)}) {
    SCOPED_TRACE(static_cast<int>(bits));
    dir.write("out/out.c", kPreviousOutput);
    fs::permissions(out, bits);
    // Only root may give a file away, so only root can see it kept.
    const bool other_owner = geteuid() == 0 && chown(out.c_str(), 65534, 65534) == 0;
    RunResult result = run(out);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(out), reference_text);
    EXPECT_EQ(permission_bits(out), bits);
    struct stat status {};
    stat(out.c_str(), &status);
    if (other_owner) {
      EXPECT_EQ(status.st_uid, 65534u);
      EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
  }
}

TEST_P(Replace, NewOutputGetsTheUsualModeLessTheUmask) {
  const std::vector<std::pair<std::string, fs::perms>> cases = {{"022", fs::perms(0644)},
                                                                {"027", fs::perms(0640)},
                                                                {"077", fs::perms(0600)},
                                                                {"000", fs::perms(0666)},
                                                                {"002", fs::perms(0664)}};
  for (const auto& [umask, bits] : cases) {
    SCOPED_TRACE("umask " + umask);
    fs::remove(out);
    RunResult result = run_podwright_in_shell("umask " + umask + "; " + kExecTool,
                                              mode_arguments(GetParam(), tree, out));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(out), reference_text);
    EXPECT_EQ(permission_bits(out), bits);
  }
}

TEST_P(Replace, ReadOnlyOutputStaysCannotCreateForAnUnprivilegedUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // Whether the user may rename files in the folder must not matter: it is
  // the file that they may not write.
  for (const fs::perms folder : {fs::perms::all, fs::perms(0755)}) {
    SCOPED_TRACE(static_cast<int>(folder));
    fs::permissions(out_dir, folder);
    dir.write("out/out.c", kPreviousOutput);
    fs::permissions(out, fs::perms(0444));
    RunOptions options = at_epoch();
    options.as_nobody = true;
    RunResult result = run(out, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, failed_with(cannot_create(out, EACCES)));
    EXPECT_EQ(read_file(out), kPreviousOutput);
    EXPECT_EQ(permission_bits(out), fs::perms(0444));
    EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
    fs::remove(out);
  }
}

TEST_P(Replace, WritableOutputInAFolderTheUserMayNotWriteIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // No file can be made beside it, but the user may write the file itself,
  // as they always could.
  dir.write("out/out.c", kPreviousOutput);
  fs::permissions(out, fs::perms(0666));
  fs::permissions(out_dir, fs::perms(0755));
  RunOptions options = at_epoch();
  options.as_nobody = true;
  RunResult result = run(out, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(out), reference_text);
  EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
}

TEST_P(Replace, LinkAtTheOutputPathStaysALinkToTheReplacedFile) {
  // Relative to the link's own folder, in another folder than the link, and
  // run from a third: the new text must land beside the target.
  dir.write("real/target.c", kPreviousOutput);
  fs::create_symlink("../real/target.c", out);
  RunOptions options = at_epoch();
  options.cwd = tree;
  RunResult result = run(out, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, wrote_log(out));
  EXPECT_TRUE(fs::is_symlink(out));
  EXPECT_EQ(fs::read_symlink(out), "../real/target.c");
  EXPECT_EQ(read_file(dir.path() / "real/target.c"), reference_text);
  EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
  EXPECT_EQ(folder_names(dir.path() / "real"), Names{"target.c"});
}

TEST_P(Replace, RegularFileOnTheDevTmpfsIsReplacedWhole) {
  // Only a process's own streams under /dev are written in place; an output
  // on /dev/shm is an ordinary file and gets a new inode by rename.
  char pattern[] = "/dev/shm/podwright-test-XXXXXX";
  if (!fs::is_directory("/dev/shm") || mkdtemp(pattern) == nullptr) {
    GTEST_SKIP() << "no /dev/shm to write to";
  }
  const fs::path shm_dir = pattern;
  const fs::path shm_out = shm_dir / "out.c";
  {
    std::FILE* previous = std::fopen(shm_out.c_str(), "w");
    ASSERT_NE(previous, nullptr);
    std::fputs(kPreviousOutput.c_str(), previous);
    std::fclose(previous);
  }
  struct stat before {};
  ASSERT_EQ(stat(shm_out.c_str(), &before), 0);
  RunResult result = run(shm_out.string());
  struct stat after {};
  EXPECT_EQ(stat(shm_out.c_str(), &after), 0);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(shm_out), reference_text);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(folder_names(shm_dir), Names{"out.c"});
  std::error_code ignored;
  fs::remove_all(shm_dir, ignored);
}

TEST_P(Replace, DeviceIsWrittenInPlace) {
  // A null device of the test's own (as /dev/null is) rather than the
  // system's: a run that renamed over it must harm nothing outside the test.
  const fs::path device = out_dir / "null";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
  }
  RunResult result = run(device.string());
  if (result.err.ends_with(cannot_create(device.string(), EACCES))) {
    GTEST_SKIP() << "devices cannot be opened on this file system (nodev)";
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, wrote_log(device.string()));
  struct stat status {};
  ASSERT_EQ(lstat(device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_rdev, makedev(1, 3));
  EXPECT_EQ(folder_names(out_dir), Names{"null"});
}

TEST_P(Replace, StandardOutputNamedByPathIsWrittenInPlace) {
  // /dev/stdout resolves to the file the shell opened, a regular file; it
  // must be written through, not replaced by a new file of the same name.
  const fs::path capture = dir.write("out/capture", kPreviousOutput);
  struct stat before {};
  ASSERT_EQ(stat(capture.c_str(), &before), 0);
  RunResult result = run_podwright_in_shell(kExecTool + " 1<>'" + capture.string() + "'",
                                            mode_arguments(GetParam(), tree, "/dev/stdout"));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, wrote_log("/dev/stdout"));
  EXPECT_EQ(read_file(capture), reference_text);
  struct stat after {};
  stat(capture.c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(folder_names(out_dir), Names{"capture"});
}

TEST_P(Replace, PipeIsWrittenInPlace) {
  const fs::path fifo = out_dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    char piece[65536];
    for (ssize_t got; (got = read(fd, piece, sizeof piece)) > 0;) {
      received.append(piece, static_cast<std::size_t>(got));
    }
    close(fd);
  });
  RunResult result = run(fifo.string());
  // Lets the reader go should the run never have opened the pipe.
  if (int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) close(fd);
  reader.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, wrote_log(fifo.string()));
  EXPECT_EQ(received, reference_text);
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(folder_names(out_dir), Names{"pipe"});
}

TEST_P(Replace, DanglingLinkAtTheOutputPathGetsItsTargetWholeOrNothing) {
  // Each link's text is read relative to its own folder, and the run starts
  // from a third folder.
  struct Link {
    std::string path;  // below the test folder
    std::string text;
  };
  struct DanglingCase {
    const char* label;
    std::vector<Link> links;  // the first is the output path
  };
  const std::string real = (dir.path() / "real").string();
  const std::vector<DanglingCase> cases = {
      {"relative", {{"out/out.c", "../real/target.c"}}},
      {"absolute", {{"out/out.c", real + "/target.c"}}},
      {"a chain of two", {{"out/out.c", "../hop/next.c"}, {"hop/next.c", "../real/target.c"}}},
  };
  const fs::path target = dir.path() / "real/target.c";
  dir.mkdir("real");
  dir.mkdir("hop");
  for (const DanglingCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (const std::string folder : {"out", "hop"}) {
      for (const std::string& name : folder_names(dir.path() / folder)) {
        fs::remove(dir.path() / folder / name);
      }
    }
    for (const Link& link : c.links) fs::create_symlink(link.text, dir.path() / link.path);
    const Names hop_names = c.links.size() > 1 ? Names{"next.c"} : Names{};
    const auto links_kept = [&] {
      for (const Link& link : c.links) {
        EXPECT_TRUE(fs::is_symlink(dir.path() / link.path)) << link.path;
        EXPECT_EQ(fs::read_symlink(dir.path() / link.path), link.text);
      }
      EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
      EXPECT_EQ(folder_names(dir.path() / "hop"), hop_names);
    };
    RunOptions options = at_epoch();
    options.cwd = tree;

    // Cut off part way, the run leaves nothing where the target would be.
    RunResult failed = run_podwright_in_shell(
        file_size_limit(4, SizeSignal::kIgnoredByTheShell, "umask 022; " + kExecTool),
        mode_arguments(GetParam(), tree, out), options);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, failed_with(failed_to_write(out, EFBIG)));
    EXPECT_EQ(folder_names(dir.path() / "real"), Names{});
    links_kept();

    RunResult result = run_podwright_in_shell("umask 022; " + kExecTool,
                                              mode_arguments(GetParam(), tree, out), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, wrote_log(out));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_file(target), reference_text);
    EXPECT_EQ(permission_bits(target), fs::perms(0644));
    EXPECT_EQ(folder_names(dir.path() / "real"), Names{"target.c"});
    links_kept();
    fs::remove(target);
  }
}

TEST_P(Replace, EmptyOutputPathIsRefusedWithNothingWritten) {
  // Run from an empty folder: no temporary may appear there, nor anywhere.
  const Names test_folder = folder_names(dir.path());
  const Names tree_folder = folder_names(tree);
  RunOptions options = at_epoch();
  options.cwd = out_dir.string();
  RunResult result = run("", options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, failed_with(cannot_create("", ENOENT)));
  EXPECT_EQ(folder_names(out_dir), Names{});
  EXPECT_EQ(folder_names(dir.path()), test_folder);
  EXPECT_EQ(folder_names(tree), tree_folder);
}

INSTANTIATE_TEST_SUITE_P(Modes, Replace, ::testing::Values(Mode::kBuild, Mode::kManifestToFile),
                         [](const auto& info) {
                           return info.param == Mode::kBuild ? "Build" : "Manifest";
                         });

// --- outputs written in place -------------------------------------------------

// Where the rename cannot serve, and the output is written in place.
enum class Place {
  kFolderNotWritable,  // the user's own file in a folder they may not write: no temporary
  kPathTooLong,        // the temporary's path would be longer than PATH_MAX: no temporary
  kStickyFolder,       // another user's writable file in a 1777 folder: the rename is refused
  kBindMount,          // a file mounted on the output path: the rename is refused
};

const char* place_name(Place place);

void PrintTo(Place place, std::ostream* os) { *os << place_name(place); }

const char* place_name(Place place) {
  switch (place) {
    case Place::kFolderNotWritable:
      return "FolderNotWritable";
    case Place::kPathTooLong:
      return "PathTooLong";
    case Place::kStickyFolder:
      return "StickyFolder";
    case Place::kBindMount:
      return "BindMount";
  }
  return "";
}

// Where the rename is refused, the text is whole in a temporary before the
// output is touched; without a temporary it goes straight to the output.
bool has_temporary(Place place) {
  return place == Place::kStickyFolder || place == Place::kBindMount;
}

// A path of exactly `length` bytes to `name` below `folder`, whose folders
// are made; nothing can be made beside it with a longer name.
std::string path_of_length(std::string folder, std::size_t length, const std::string& name) {
  std::size_t left = length - folder.size() - 1 - name.size();
  while (left > 0) {
    std::size_t segment = std::min<std::size_t>(200, left - 1);
    if (left - segment - 1 == 1) --segment;  // leave no room for just a slash
    folder += '/';
    folder.append(segment, 'd');
    left -= segment + 1;
  }
  fs::create_directories(folder);
  return folder + "/" + name;
}

// The owner and the user of kStickyFolder: the file belongs to neither
// nobody nor root.
constexpr uid_t kOtherUser = 4242;
constexpr uid_t kNobody = 65534;

struct timespec modification_time(const fs::path& path) {
  struct stat status {};
  stat(path.c_str(), &status);
  return status.st_mtim;
}

void set_modification_time(const fs::path& path, struct timespec when) {
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

constexpr struct timespec kLongAgo = {1'000'000'000, 123'456'789};

// A file mounted on the output path, as `docker -v file:file` does: the
// script mounts `held` on `out` in a mount namespace of its own, so the
// mount goes when the run ends, then becomes the tool (`exec_tool`).
struct BindMount {
  fs::path held;
  std::string out;

  std::string launch(const std::string& exec_tool = kExecTool) const {
    return "exec unshare -m sh -c 'mount --bind \"$PW_HELD\" \"$PW_OUT\" && " + exec_tool +
           "' \"$0\" \"$@\"";
  }
  std::vector<std::string> env() const { return {"PW_HELD=" + held.string(), "PW_OUT=" + out}; }
  // Empty when such a mount can be made here, or why not.
  std::string why_not() const {
    if (geteuid() != 0) return "needs root";
    RunOptions options;
    options.env = env();
    RunResult probe = run_podwright_in_shell(launch("exit 0"), {}, options);
    return probe.status == 0 ? ""
                             : "cannot bind-mount a file in a new mount namespace: " + probe.err;
  }
};

const std::string kUnderTheMount = "the file the mount covers, which no run may touch\n";

class InPlace : public ::testing::TestWithParam<std::tuple<Mode, Place>>, protected ModeTree {
 protected:
  void SetUp() override {
    const Place place = std::get<1>(GetParam());
    if (place != Place::kPathTooLong && geteuid() != 0) {
      GTEST_SKIP() << "needs root to set up " << place_name(place);
    }
    make_tree(std::get<0>(GetParam()));
    switch (place) {
      case Place::kFolderNotWritable:
        fs::permissions(out_dir, fs::perms(0755));
        break;
      case Place::kPathTooLong:
        // As long as the example: the temporary's would be 4098 bytes.
        path = path_of_length(out_dir.string(), 4090, "out.c");
        held = path;
        folder = fs::path(path).parent_path();
        break;
      case Place::kStickyFolder:
        fs::permissions(out_dir, fs::perms(01777));
        break;
      case Place::kBindMount:
        held = dir.mkdir("host") / "out.c";
        dir.write("out/out.c", kUnderTheMount);
        dir.write("host/out.c", "");
        if (const std::string why = mount().why_not(); !why.empty()) GTEST_SKIP() << why;
        break;
    }
  }

  Place place() const { return std::get<1>(GetParam()); }

  // The file holds `text`, owned and dated as the case needs.
  void prepare(const std::string& text) {
    {
      std::ofstream file(held, std::ios::binary | std::ios::trunc);
      file << text;
    }
    switch (place()) {
      case Place::kFolderNotWritable:
        fs::permissions(held, fs::perms(0644));
        ASSERT_EQ(chown(held.c_str(), kNobody, kNobody), 0);
        break;
      case Place::kStickyFolder:
        fs::permissions(held, fs::perms(0666));
        ASSERT_EQ(chown(held.c_str(), kOtherUser, kOtherUser), 0);
        break;
      case Place::kPathTooLong:
      case Place::kBindMount:
        fs::permissions(held, fs::perms(0640));
        break;
    }
    set_modification_time(held, kLongAgo);
    ASSERT_EQ(stat(held.c_str(), &before), 0);
  }

  BindMount mount() const { return {held, out}; }

  // `exec_tool` becomes the tool, through a program that runs it (strace).
  RunResult run_in_place(const std::string& limits = "",
                         const std::string& exec_tool = kExecTool) const {
    RunOptions options;
    options.as_nobody = place() == Place::kFolderNotWritable || place() == Place::kStickyFolder;
    const bool bound = place() == Place::kBindMount;
    if (bound) options.env = mount().env();
    return run_podwright_in_shell(limits + (bound ? mount().launch(exec_tool) : exec_tool),
                                  mode_arguments(mode_, tree, path), options);
  }

  // The file is the same one, with its mode and owner.
  void expect_same_file() const {
    struct stat after {};
    ASSERT_EQ(stat(held.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }

  // Nothing but the output in its folder; the mount's own file untouched.
  void expect_nothing_else() const {
    EXPECT_EQ(folder_names(folder), Names{fs::path(path).filename().string()});
    if (place() == Place::kBindMount) {
      EXPECT_EQ(read_file(out), kUnderTheMount);
      EXPECT_EQ(folder_names(held.parent_path()), Names{"out.c"});
    }
  }

  std::string path = out;  // as given to the tool
  fs::path held = out;     // the file that holds the output
  fs::path folder = out_dir;
  struct stat before {};
};

TEST_P(InPlace, WritesTheWholeTextIntoTheSameFile) {
  prepare(kPreviousOutput);
  RunResult result = run_in_place();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, wrote_log(path));
  EXPECT_EQ(read_file(held), reference_text);
  expect_same_file();
  expect_nothing_else();
}

TEST_P(InPlace, UnchangedOutputIsLeftAsItIs) {
  // Rewritten, an output written in place would be recompiled at every run.
  prepare(reference_text);
  RunResult result = run_in_place();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, wrote_log(path));
  EXPECT_EQ(read_file(held), reference_text);
  const struct timespec mtime = modification_time(held);
  EXPECT_EQ(mtime.tv_sec, kLongAgo.tv_sec);
  EXPECT_EQ(mtime.tv_nsec, kLongAgo.tv_nsec);
  expect_same_file();
  expect_nothing_else();
}

TEST_P(InPlace, FailedWriteLeavesThePreviousOutputOrAnEmptyOneDated1970) {
  // Left to the tool, SIGXFSZ must not end it with the output cut off.
  for (const SizeSignal signal : {SizeSignal::kIgnoredByTheShell, SizeSignal::kLeftToTheTool}) {
    SCOPED_TRACE(signal == SizeSignal::kLeftToTheTool ? "SIGXFSZ left to the tool" : "ignored");
    prepare(kPreviousOutput);
    RunResult result = run_in_place(file_size_limit(4, signal, ""));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, failed_with(failed_to_write(path, EFBIG)));
    const struct timespec mtime = modification_time(held);
    if (has_temporary(place())) {
      // The temporary took the failure; the output was never touched.
      EXPECT_EQ(read_file(held), kPreviousOutput);
      EXPECT_EQ(mtime.tv_sec, kLongAgo.tv_sec);
      EXPECT_EQ(mtime.tv_nsec, kLongAgo.tv_nsec);
    } else {
      // Emptied, and older than anything make or Ninja compares it with.
      // The user owns the file here, so may set its date.
      EXPECT_EQ(read_file(held), "");
      EXPECT_EQ(mtime.tv_sec, 0);
      EXPECT_EQ(mtime.tv_nsec, 0);
    }
    expect_same_file();
    expect_nothing_else();
  }
}

// Each call on the output of each of these system calls in turn fails
// (strace's fault injection, on the calls that name the output's path or
// use a descriptor of it): a descriptor table that is full (EMFILE, as
// under `ulimit -n`) or an I/O error. Whatever call fails, the run never
// reports success over a file that holds anything but the whole new text,
// and a failed run leaves the previous text or an empty file dated 1970.
TEST_P(InPlace, InjectedFailureNeverPassesWithAMixedFile) {
  const std::string strace = find_program("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // Where the tool's user, nobody in some places, may write the trace.
  const fs::path trace_dir = dir.mkdir("trace");
  fs::permissions(trace_dir, fs::perms::all);
  const fs::path trace = trace_dir / "calls";
  // Longer than the new text, so that a write over it that is not cut to
  // its length shows.
  const std::string previous = kPreviousOutput + std::string(2 * reference_text.size(), 'p') + "\n";
  struct Injection {
    const char* call;
    const char* error;
  };
  for (const Injection injection :
       {Injection{"fcntl", "EMFILE"}, Injection{"fstat", "EIO"}, Injection{"newfstatat", "EIO"},
        Injection{"ftruncate", "EIO"}, Injection{"write", "EIO"}, Injection{"openat", "EMFILE"},
        Injection{"close", "EIO"}, Injection{"utimensat", "EIO"}}) {
    for (int when = 1;; ++when) {
      SCOPED_TRACE(std::string(injection.call) + " call " + decimal(when) + " fails with " +
                   injection.error);
      prepare(previous);
      // LeakSanitizer cannot run under a tracer; the calls are the same without.
      const RunResult result =
          run_in_place("", "exec env ASAN_OPTIONS=detect_leaks=0 " + strace + " -f -qq -o '" +
                               trace.string() + "' -P '" + path + "' -e trace=" + injection.call +
                               " -e inject=" + injection.call + ":error=" + injection.error +
                               ":when=" + decimal(when) + " \"$0\" \"$@\"");
      const std::string traced = read_file(trace);
      fs::remove(trace);
      const std::string text = read_file(held);
      if (result.status == 0) {
        EXPECT_EQ(text, reference_text) << result.err;
      } else {
        EXPECT_NE(result.status, 0);
        const struct timespec mtime = modification_time(held);
        if (text.empty()) {
          // Only its owner may date a file back; in the sticky folder the
          // file is another user's, and an empty output is all there is.
          if (place() != Place::kStickyFolder) {
            EXPECT_EQ(mtime.tv_sec, 0) << result.err;
          }
        } else {
          EXPECT_EQ(text, previous) << result.err;
        }
      }
      expect_same_file();
      if (place() == Place::kBindMount) {
        EXPECT_EQ(read_file(out), kUnderTheMount);
      }
      // Past the run's last call of this kind, nothing was injected.
      if (traced.find("(INJECTED)") == std::string::npos) {
        // Every write in place takes a descriptor of its own with fcntl.
        if (std::string_view(injection.call) == "fcntl") {
          EXPECT_GT(when, 1) << "no call failed: " << result.err;
        }
        break;
      }
      ASSERT_LT(when, 100) << "the run makes more calls on its output than this test expects";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, InPlace,
    ::testing::Combine(::testing::Values(Mode::kBuild, Mode::kManifestToFile),
                       ::testing::Values(Place::kFolderNotWritable, Place::kPathTooLong,
                                         Place::kStickyFolder, Place::kBindMount)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == Mode::kBuild ? "Build" : "Manifest") +
             place_name(std::get<1>(info.param));
    });

// --- interrupts, in process ---------------------------------------------------

struct InterruptCase {
  int signal_number;
  bool ignored_by_caller;  // as under nohup, or a job started in the background
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << sigabbrev_np(c.signal_number) << (c.ignored_by_caller ? " ignored" : "");
}

std::string interrupt_label(const ::testing::TestParamInfo<InterruptCase>& info) {
  return std::string(sigabbrev_np(info.param.signal_number)) +
         (info.param.ignored_by_caller ? "Ignored" : "");
}

std::size_t hidden_count(const fs::path& folder) {
  std::size_t count = 0;
  for (const std::string& name : folder_names(folder)) count += name.starts_with(".");
  return count;
}

// The child's ways of ending other than by the signal, for the messages.
enum ChildExit {
  kCommitted = 0,
  kOpenFailed = 10,
  kNoTemporary,
  kSurvived,
  kCommitFailed,
  kNotIgnoredAfterwards
};

class Interrupt : public ::testing::TestWithParam<InterruptCase> {
 protected:
  TempDir dir;
  const fs::path out = dir.write("out.c", kPreviousOutput);
};

TEST_P(Interrupt, WhileWritingRemovesTheTemporaryOrIsIgnored) {
  const int signal_number = GetParam().signal_number;
  const std::string text = "the new text, cut off part way\n";
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(signal_number, GetParam().ignored_by_caller ? SIG_IGN : SIG_DFL);
    OutputFile file(out.c_str());
    if (!file.open()) _exit(kOpenFailed);
    std::fputs(text.c_str(), file.stream());
    std::fflush(file.stream());
    if (hidden_count(dir.path()) != 1) _exit(kNoTemporary);
    raise(signal_number);
    if (!GetParam().ignored_by_caller) _exit(kSurvived);
    if (!file.commit()) _exit(kCommitFailed);
    struct sigaction after {};
    sigaction(signal_number, nullptr, &after);
    _exit(after.sa_handler == SIG_IGN ? kCommitted : kNotIgnoredAfterwards);
  }
  const int status = wait_with_limit(pid, 10);
  if (GetParam().ignored_by_caller) {
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kCommitted);
    EXPECT_EQ(read_file(out), text);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_EQ(read_file(out), kPreviousOutput);
  }
  EXPECT_EQ(folder_names(dir.path()), Names{"out.c"});
}

TEST(InterruptHandlers, AreTheCallersAgainOnceTheOutputIsInPlace) {
  TempDir dir;
  const fs::path out = dir.write("out.c", kPreviousOutput);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    OutputFile file(out.c_str());
    if (!file.open()) _exit(kOpenFailed);
    std::fputs("new\n", file.stream());
    if (!file.commit()) _exit(kCommitFailed);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      struct sigaction after {};
      sigaction(signal_number, nullptr, &after);
      if (after.sa_handler != SIG_DFL) _exit(signal_number);
    }
    _exit(kCommitted);
  }
  const int status = wait_with_limit(pid, 10);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kCommitted) << "a handler left behind for that signal number";
  EXPECT_EQ(read_file(out), "new\n");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupt,
    ::testing::Values(InterruptCase{SIGINT, false}, InterruptCase{SIGTERM, false},
                      InterruptCase{SIGHUP, false}, InterruptCase{SIGPIPE, false},
                      InterruptCase{SIGINT, true}, InterruptCase{SIGTERM, true},
                      InterruptCase{SIGHUP, true}, InterruptCase{SIGPIPE, true}),
    interrupt_label);

// --- interrupts, end to end ---------------------------------------------------

// A build of about 16 MiB of payload writes about 100 MiB of source, long
// enough to stop the tool while its temporary exists. The case's signal is
// sent while it is stopped and arrives when it goes on.
class InterruptedBuild : public ::testing::TestWithParam<InterruptCase> {
 protected:
  void SetUp() override {
    for (unsigned i = 0; i < 4; ++i)
      dir.write("caps/part" + decimal(i) + ".bin", pattern(4 << 20, i));
    dir.write("caps/init.4th", "Block 2048\n");
  }

  enum class Try {
    kDone,
    kNoTemporary,    // the build ended and no hidden file ever appeared
    kFinishedFirst,  // the temporary appeared, but was renamed before the stop
  };

  // One build, interrupted once its temporary exists.
  Try interrupt_once(int& wait_status) {
    dir.write("out/out.c", kPreviousOutput);
    CreationWatch watch(out_dir);
    if (!watch.ok()) throw std::runtime_error("inotify is not available");
    const std::string script =
        GetParam().ignored_by_caller
            ? "trap '' " + std::string(sigabbrev_np(GetParam().signal_number)) + "; " + kExecTool
            : kExecTool;
    const pid_t pid = start_in_shell(script, {tree, out}, dir.path() / "log");
    if (pid < 0) throw std::runtime_error("cannot start the build");
    if (!watch.wait_for_hidden(pid, 20)) {
      wait_status = wait_with_limit(pid, 20);
      return Try::kNoTemporary;
    }
    kill(pid, SIGSTOP);
    // Stopped means no system call is half done: the folder is as it stays.
    int stop_status = 0;
    waitpid(pid, &stop_status, WUNTRACED);
    const bool caught = WIFSTOPPED(stop_status) && hidden_count(out_dir) == 1;
    if (caught) kill(pid, GetParam().signal_number);
    kill(pid, SIGCONT);
    wait_status = wait_with_limit(pid, 20);
    return caught ? Try::kDone : Try::kFinishedFirst;
  }

  TempDir dir;
  const std::string tree = dir.str() + "/caps";
  const fs::path out_dir = dir.mkdir("out");
  const std::string out = (out_dir / "out.c").string();
};

TEST_P(InterruptedBuild, LeavesThePreviousOutputOrFinishes) {
  // The stop follows the temporary's creation within microseconds and the
  // writing takes tens of milliseconds, so one try nearly always does; a
  // loaded machine may need another.
  constexpr int kTries = 5;
  int status = 0;
  for (int tries = 1;; ++tries) {
    const Try outcome = interrupt_once(status);
    if (outcome == Try::kDone) break;
    ASSERT_NE(outcome, Try::kNoTemporary)
        << "the build ended without writing to a hidden temporary beside the output";
    ASSERT_LT(tries, kTries) << "each of " << kTries
                             << " builds finished before it could be stopped with its temporary "
                                "in place; a larger tree would give more time";
  }
  const int signal_number = GetParam().signal_number;
  if (GetParam().ignored_by_caller) {
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << read_file(dir.path() / "log");
    const fs::path reference = dir.path() / "reference.c";
    ASSERT_EQ(run_podwright({tree, reference.string()}, at_epoch()).status, 0);
    EXPECT_TRUE(same_contents(out, reference));
    EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
    return;
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), signal_number);
  EXPECT_EQ(read_file(out), kPreviousOutput);
  const Names left = folder_names(out_dir);
  if (signal_number == SIGKILL) {
    // Nothing can run on SIGKILL: the hidden temporary may stay, nothing else.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_TRUE(left[0].starts_with(".out.c.")) << left[0];
    EXPECT_EQ(left[1], "out.c");
  } else {
    EXPECT_EQ(left, Names{"out.c"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedBuild,
    ::testing::Values(InterruptCase{SIGINT, false}, InterruptCase{SIGTERM, false},
                      InterruptCase{SIGHUP, false}, InterruptCase{SIGPIPE, false},
                      InterruptCase{SIGKILL, false}, InterruptCase{SIGHUP, true},
                      InterruptCase{SIGINT, true}, InterruptCase{SIGPIPE, true}),
    interrupt_label);

// An output written in place has no previous text to go back to: an
// interrupt empties it and dates it 1970, so that the next build runs the
// tool again. The test polls the file until the new text has begun to go
// in: straight away when the path is too long for a temporary, or once the
// temporary is written and its copy begins when the rename is refused.
struct InterruptInPlaceCase {
  Place place;  // kPathTooLong or kBindMount: no other user needed
  int signal_number;
};

void PrintTo(const InterruptInPlaceCase& c, std::ostream* os) {
  *os << place_name(c.place) << " " << sigabbrev_np(c.signal_number);
}

class InterruptedInPlace : public ::testing::TestWithParam<InterruptInPlaceCase> {
 protected:
  void SetUp() override {
    if (GetParam().place == Place::kBindMount) {
      held = dir.mkdir("host") / "out.c";
      dir.write("out/out.c", kUnderTheMount);
      dir.write("host/out.c", "");
      if (const std::string why = mount().why_not(); !why.empty()) GTEST_SKIP() << why;
    }
    for (unsigned i = 0; i < 4; ++i)
      dir.write("caps/part" + decimal(i) + ".bin", pattern(4 << 20, i));
    dir.write("caps/init.4th", "Block 2048\n");
    ASSERT_EQ(run_podwright({tree, reference.string()}, at_epoch()).status, 0);
  }

  BindMount mount() const { return {held, out}; }

  enum class Try { kDone, kEndedBeforeWriting, kFinishedFirst };

  Try interrupt_once(int& wait_status) {
    {
      std::ofstream file(held, std::ios::binary | std::ios::trunc);
      file << kPreviousOutput;
    }
    set_modification_time(held, kLongAgo);
    stat(held.c_str(), &before);
    const bool bound = GetParam().place == Place::kBindMount;
    const pid_t pid = start_in_shell(bound ? mount().launch() : kExecTool, {tree, out},
                                     dir.path() / "log", bound ? mount().env() : Names{});
    if (pid < 0) throw std::runtime_error("cannot start the build");
    // The text goes in by large blocks, so any length past the previous
    // text's means it has begun.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      struct stat status {};
      if (stat(held.c_str(), &status) == 0 &&
          static_cast<std::size_t>(status.st_size) > kPreviousOutput.size()) {
        break;
      }
      siginfo_t info{};
      if (std::chrono::steady_clock::now() > deadline ||
          (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid)) {
        wait_status = wait_with_limit(pid, 20);
        return Try::kEndedBeforeWriting;
      }
    }
    kill(pid, SIGSTOP);
    int stop_status = 0;
    waitpid(pid, &stop_status, WUNTRACED);
    if (!WIFSTOPPED(stop_status)) {
      wait_status = stop_status;
      return Try::kFinishedFirst;
    }
    const bool part_way = fs::file_size(held) < fs::file_size(reference);
    if (part_way) kill(pid, GetParam().signal_number);
    kill(pid, SIGCONT);
    wait_status = wait_with_limit(pid, 20);
    return part_way ? Try::kDone : Try::kFinishedFirst;
  }

  TempDir dir;
  const std::string tree = dir.str() + "/caps";
  const fs::path reference = dir.path() / "reference.c";
  const fs::path out_dir = dir.mkdir("out");
  const std::string out = GetParam().place == Place::kBindMount
                              ? (out_dir / "out.c").string()
                              : path_of_length(out_dir.string(), 4090, "out.c");
  fs::path held = out;  // the file that holds the output
  struct stat before {};
};

TEST_P(InterruptedInPlace, EmptiesTheOutputAndDatesItBack) {
  constexpr int kTries = 5;
  int status = 0;
  for (int tries = 1;; ++tries) {
    const Try outcome = interrupt_once(status);
    if (outcome == Try::kDone) break;
    ASSERT_NE(outcome, Try::kEndedBeforeWriting)
        << "the build ended before writing the output in place: " << read_file(dir.path() / "log");
    // Finished first, the output must be whole.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(same_contents(held, reference));
    ASSERT_LT(tries, kTries) << "each of " << kTries
                             << " builds finished before it could be stopped part way";
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), GetParam().signal_number);
  struct stat after {};
  ASSERT_EQ(stat(held.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, 0);
  // No temporary left beside the output.
  EXPECT_EQ(folder_names(fs::path(out).parent_path()), Names{"out.c"});
  if (GetParam().place == Place::kBindMount) {
    EXPECT_EQ(read_file(out), kUnderTheMount);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedInPlace,
                         ::testing::Values(InterruptInPlaceCase{Place::kPathTooLong, SIGINT},
                                           InterruptInPlaceCase{Place::kPathTooLong, SIGTERM},
                                           InterruptInPlaceCase{Place::kPathTooLong, SIGHUP},
                                           InterruptInPlaceCase{Place::kBindMount, SIGTERM},
                                           InterruptInPlaceCase{Place::kBindMount, SIGPIPE}),
                         [](const auto& info) {
                           return std::string(place_name(info.param.place)) +
                                  sigabbrev_np(info.param.signal_number);
                         });

// --- two builds, one output ---------------------------------------------------

TEST(ConcurrentBuilds, LeaveOneBuildsWholeOutput) {
  TempDir dir;
  for (unsigned i = 0; i < 3; ++i) dir.write("a/part" + decimal(i) + ".bin", pattern(1 << 20, i));
  for (unsigned i = 0; i < 5; ++i)
    dir.write("b/chunk" + decimal(i) + ".bin", pattern(1 << 20, 9 + i));
  const fs::path reference_a = dir.path() / "a.c", reference_b = dir.path() / "b.c";
  ASSERT_EQ(run_podwright({dir.str() + "/a", reference_a.string()}, at_epoch()).status, 0);
  ASSERT_EQ(run_podwright({dir.str() + "/b", reference_b.string()}, at_epoch()).status, 0);
  const fs::path out_dir = dir.mkdir("out");
  const std::string out = (out_dir / "out.c").string();
  dir.write("out/out.c", kPreviousOutput);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + decimal(round));
    // Alternate which starts first, so either may finish last.
    const std::string first = round % 2 == 0 ? "a" : "b", second = round % 2 == 0 ? "b" : "a";
    const pid_t one = start_in_shell(kExecTool, {dir.str() + "/" + first, out}, dir.path() / "log");
    const pid_t two =
        start_in_shell(kExecTool, {dir.str() + "/" + second, out}, dir.path() / "log");
    ASSERT_GT(one, 0);
    ASSERT_GT(two, 0);
    const int status_one = wait_with_limit(one, 20), status_two = wait_with_limit(two, 20);
    EXPECT_TRUE(WIFEXITED(status_one) && WEXITSTATUS(status_one) == 0);
    EXPECT_TRUE(WIFEXITED(status_two) && WEXITSTATUS(status_two) == 0);
    EXPECT_TRUE(same_contents(out, reference_a) || same_contents(out, reference_b))
        << "size " << fs::file_size(out) << ", expected " << fs::file_size(reference_a) << " or "
        << fs::file_size(reference_b);
    EXPECT_EQ(folder_names(out_dir), Names{"out.c"});
  }
}

// --- never over a file of the tree ------------------------------------------

struct TreeEntry {
  std::string path;  // below the test folder
  std::string contents;
  std::string name;  // as a capsule
  CapsuleKind kind;
  int lbn;  // the block a block file claims, or kRawCapsule
};

// The tree's files in walk order.
const std::vector<TreeEntry> kTreeFiles = {
    {"caps/core/stack.4th", "Block 2048\n: nip swap drop ;\n", "core:stack.4th",
     CapsuleKind::kPayload, 2048},
    {"caps/init.4th", "Block 2049\n", "init.4th", CapsuleKind::kInit, 2049},
    {"caps/logo.bin", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "logo.bin", CapsuleKind::kPayload,
     kRawCapsule},
};

void write_tree(const TempDir& dir) {
  for (const TreeEntry& entry : kTreeFiles) dir.write(entry.path, entry.contents);
}

// The build's progress line of the tree file at `path`.
std::string progress_of(const std::string& path) {
  for (const TreeEntry& entry : kTreeFiles) {
    if (entry.path == path) return progress_line(entry.name, entry.contents, entry.kind);
  }
  ADD_FAILURE() << path << " is no file of the tree";
  return "";
}

// What is at the output path before the run.
enum class Planted {
  kTreeFile,        // one of kTreeFiles
  kBuildOutput,     // a build's whole output
  kManifestOutput,  // a manifest's whole output
  kCutOffBuild,     // a build output's opening, cut off inside its first lines
  kCutOffManifest,  // the same for a manifest
  kUserFile,        // a file the walk does not collect, of the user's own
};

struct TreeFileCase {
  const char* label;
  Mode mode;
  std::string output;  // as given, relative to the test folder
  Planted planted;
  std::vector<std::string> collected_before;  // build: files reported before the refusal
};

void PrintTo(const TreeFileCase& c, std::ostream* os) { *os << c.label; }

class TreeFile : public ::testing::TestWithParam<TreeFileCase> {
 protected:
  void SetUp() override {
    write_tree(dir);
    fs::create_directory_symlink("caps/core", dir.path() / "alias");
  }
  RunResult run(Mode mode, const std::string& output) {
    RunOptions options = at_epoch();
    options.cwd = dir.str();
    return run_podwright(mode_arguments(mode, "caps", output), options);
  }
  TempDir dir;
};

// A whole output of `mode`, as a file of the tree might hold one.
std::string output_of(Mode mode) {
  TempDir scratch;
  scratch.write("caps/a.4th", "Block 2050\n");
  const std::string out = scratch.str() + "/out";
  run_podwright(mode_arguments(mode, scratch.str() + "/caps", out), at_epoch());
  return read_file(out);
}

std::string planted_text(Planted planted) {
  switch (planted) {
    case Planted::kTreeFile:
      break;
    case Planted::kBuildOutput:
      return output_of(Mode::kBuild);
    case Planted::kManifestOutput:
      return output_of(Mode::kManifestToFile);
    case Planted::kCutOffBuild:
      return "/*\n * capsule_generated.c";
    case Planted::kCutOffManifest:  // the banner's first line, cut short
      return manifest_banner_at_epoch().substr(0, manifest_banner_at_epoch().find(" —"));
    case Planted::kUserFile:
      return "the user's own settings, which no run may replace\n";
  }
  return "";
}

TEST_P(TreeFile, IsRefusedAndLeftUntouched) {
  const TreeFileCase& c = GetParam();
  const fs::path target = dir.path() / c.output;
  if (c.planted != Planted::kTreeFile) {
    const std::string text = planted_text(c.planted);
    ASSERT_FALSE(text.empty());
    dir.write(c.output, text);
  }
  const std::string before = read_file(target);
  const Names folder_before = folder_names(target.parent_path());
  RunResult result = run(c.mode, c.output);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  std::string expected;
  if (c.mode == Mode::kBuild) {
    expected = build_scanning("caps");
    for (const std::string& walk_path : c.collected_before) expected += progress_of(walk_path);
  }
  expected += refusing_to_overwrite(c.output) + scan_failed();
  EXPECT_EQ(result.err, expected);
  EXPECT_EQ(read_file(target), before);
  EXPECT_EQ(folder_names(target.parent_path()), folder_before);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, TreeFile,
    ::testing::Values(
        TreeFileCase{"BuildOverBlockFile",
                     Mode::kBuild,
                     "caps/init.4th",
                     Planted::kTreeFile,
                     {"caps/core/stack.4th"}},
        TreeFileCase{"ManifestOverBlockFile",
                     Mode::kManifestToFile,
                     "caps/core/stack.4th",
                     Planted::kTreeFile,
                     {}},
        TreeFileCase{
            "ManifestOverPayload", Mode::kManifestToFile, "caps/logo.bin", Planted::kTreeFile, {}},
        TreeFileCase{"BuildOverPayloadGivenWithDotSlash",
                     Mode::kBuild,
                     "./caps/logo.bin",
                     Planted::kTreeFile,
                     {"caps/core/stack.4th", "caps/init.4th"}},
        // The other mode's output is no output of this one.
        TreeFileCase{"BuildOverManifest",
                     Mode::kBuild,
                     "caps/MANIFEST.auto.md",
                     Planted::kManifestOutput,
                     {}},
        TreeFileCase{"ManifestOverBuildOutput",
                     Mode::kManifestToFile,
                     "caps/capsules.c",
                     Planted::kBuildOutput,
                     {}},
        // A file that stops inside the opening lines is not one either.
        TreeFileCase{"BuildOverCutOffBanner",
                     Mode::kBuild,
                     "caps/generated.c",
                     Planted::kCutOffBuild,
                     {"caps/core/stack.4th"}},
        TreeFileCase{"ManifestOverCutOffBanner",
                     Mode::kManifestToFile,
                     "caps/MANIFEST.auto.md",
                     Planted::kCutOffManifest,
                     {}},
        // Files the walk passes over are files of the tree all the same; the
        // build refuses once its walk is done.
        TreeFileCase{"BuildOverHiddenFile",
                     Mode::kBuild,
                     "caps/.config",
                     Planted::kUserFile,
                     {"caps/core/stack.4th", "caps/init.4th", "caps/logo.bin"}},
        TreeFileCase{
            "ManifestOverHiddenFile", Mode::kManifestToFile, "caps/.notes", Planted::kUserFile, {}},
        TreeFileCase{"BuildOverHiddenFileInASubfolder",
                     Mode::kBuild,
                     "caps/core/.stack.4th.swp",
                     Planted::kUserFile,
                     {"caps/core/stack.4th", "caps/init.4th", "caps/logo.bin"}},
        TreeFileCase{"BuildThroughLinkToATreeFolder",
                     Mode::kBuild,
                     "alias/.stack.4th.orig",
                     Planted::kUserFile,
                     {"caps/core/stack.4th", "caps/init.4th", "caps/logo.bin"}},
        TreeFileCase{"ManifestThroughLinkToATreeFolder",
                     Mode::kManifestToFile,
                     "alias/.stack.4th.orig",
                     Planted::kUserFile,
                     {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TreeFileLink, OutputLinkedToAFileOfTheTreeIsRefused) {
  TempDir dir;
  write_tree(dir);
  fs::create_symlink("caps/init.4th", dir.path() / "out.c");
  RunOptions options = at_epoch();
  options.cwd = dir.str();
  RunResult result = run_podwright({"caps", "out.c"}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, build_scanning("caps") + progress_of("caps/core/stack.4th") +
                            refusing_to_overwrite("out.c") + scan_failed());
  EXPECT_EQ(read_file(dir.path() / "caps/init.4th"), "Block 2049\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "out.c"));
}

TEST(TreeFileUnlisted, BlockFileInAFolderTheWalkCannotListIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
  // The user may write the folder and the file, but not list the folder:
  // the manifest skips it with a warning, and must still not replace it.
  TempDir dir;
  write_tree(dir);
  const fs::path locked = dir.mkdir("caps/locked");
  const fs::path file = dir.write("caps/locked/stack.4th", "Block 3000\n");
  ASSERT_EQ(chown(file.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(locked.c_str(), kNobody, kNobody), 0);
  fs::permissions(locked, fs::perms(0300));
  RunOptions options = at_epoch(as_nobody());
  options.cwd = dir.str();
  RunResult result = run_podwright(
      mode_arguments(Mode::kManifestToFile, "caps", "caps/locked/stack.4th"), options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, manifest_skipping("caps/locked", SkipReason::kCannotRead, EACCES) +
                            refusing_to_overwrite("caps/locked/stack.4th") + scan_failed());
  EXPECT_EQ(read_file(file), "Block 3000\n");
  EXPECT_EQ(folder_names(locked), Names{"stack.4th"});
}

// This mode's own earlier output, or an empty file, at the output path inside
// the tree is passed over: the run writes what it would write elsewhere, and
// a rerun writes the same again. Collected, an earlier build output named
// like a block file would be validated as one and stop the build, and an
// earlier manifest would list itself.
struct OwnOutputCase {
  const char* label;
  Mode mode;
  std::string output;  // relative to the test folder
};

void PrintTo(const OwnOutputCase& c, std::ostream* os) { *os << c.label; }

class OwnOutputInTree : public ::testing::TestWithParam<OwnOutputCase> {};

TEST_P(OwnOutputInTree, IsPassedOverAndReplaced) {
  const OwnOutputCase& c = GetParam();
  TempDir dir;
  write_tree(dir);
  RunOptions options = at_epoch();
  options.cwd = dir.str();
  RunResult reference = run_podwright(mode_arguments(c.mode, "caps", "reference"), options);
  ASSERT_EQ(reference.status, 0) << reference.err;
  const std::string expected_text = read_file(dir.path() / "reference");
  std::string expected_err = reference.err;
  expected_err.replace(expected_err.rfind("reference"), 9, c.output);
  std::string logged;
  if (c.mode == Mode::kBuild) {
    std::string lines;
    for (const TreeEntry& entry : kTreeFiles) lines += progress_of(entry.path);
    logged = build_log("caps", lines, static_cast<int>(kTreeFiles.size()), c.output);
  } else {
    std::vector<ManifestRecord> records;
    for (const TreeEntry& entry : kTreeFiles) {
      if (entry.lbn != kRawCapsule) records.push_back({entry.name, entry.contents, entry.lbn});
    }
    logged = manifest_written(c.output, static_cast<int>(records.size()));
    EXPECT_EQ(expected_text, manifest_report(records));
  }

  for (const char* run :
       {"where nothing was", "over the first run's output", "over an empty file"}) {
    SCOPED_TRACE(run);
    if (std::string_view(run) == "over an empty file") dir.write(c.output, "");
    RunResult result = run_podwright(mode_arguments(c.mode, "caps", c.output), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, expected_err);
    EXPECT_EQ(result.err, logged);
    EXPECT_EQ(read_file(dir.path() / c.output), expected_text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OwnOutputInTree,
    ::testing::Values(OwnOutputCase{"Build", Mode::kBuild, "caps/capsules.c"},
                      OwnOutputCase{"BuildNamedLikeABlockFile", Mode::kBuild, "caps/generated.4th"},
                      OwnOutputCase{"Manifest", Mode::kManifestToFile, "caps/MANIFEST.auto.md"},
                      OwnOutputCase{"ManifestNamedLikeABlockFileAtTheTop", Mode::kManifestToFile,
                                    "caps/MANIFEST.4th"},
                      OwnOutputCase{"ManifestNamedLikeABlockFile", Mode::kManifestToFile,
                                    "caps/core/index.4th"},
                      OwnOutputCase{"BuildHidden", Mode::kBuild, "caps/.capsules.c"},
                      OwnOutputCase{"ManifestHidden", Mode::kManifestToFile, "caps/.MANIFEST.md"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace podwright::testing
