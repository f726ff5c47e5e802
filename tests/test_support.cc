/*
 * Helpers shared by the tests: temporary folders that can be removed even after a test takes
 * permissions away, child processes with captured output, a timeout and an edited environment, and
 * small builders of arguments, file contents and file states. run_podwright and
 * run_podwright_in_shell both go through run_program. It spawns the child with standard input from
 * /dev/null and both output streams on pipes, drains the two pipes together, then reaps the child.
 * at_epoch is the usual wrapper for options; it fixes SOURCE_DATE_EPOCH and a default timeout. The
 * remaining functions share no state.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The test process's own environment, which merged_environment copies as the base of every
// child's.
extern char** environ;

namespace podwright::testing {
namespace fs = std::filesystem;

// mkdtemp creates the folder for the owner only; it is then opened to read and search for group
// and others, so a child run under another user id can still reach files inside it.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "podwright-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

// Errors are collected and ignored so that the destructor never throws.
TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Owner permissions are added before increment descends into the folder, so a folder a test
    // set to mode 0 can still be listed and emptied. Symlinks are skipped so that no folder
    // outside the tree is changed.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ignored);
}

// Creates any missing parent folders and replaces an existing file. Writing in binary mode keeps
// every byte, including zeros and '\r', as given.
fs::path TempDir::write(const std::string& relative, std::string_view contents) const {
  fs::path target = path_ / relative;
  fs::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  return target;
}

fs::path TempDir::mkdir(const std::string& relative) const {
  fs::path target = path_ / relative;
  fs::create_directories(target);
  return target;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {

// Applies each change in order. "NAME=value" replaces every earlier NAME entry, and a bare "NAME"
// with no '=' only removes it. For example, {"A=1", "A"} leaves no A at all.
std::vector<std::string> merged_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    std::erase_if(env, [&](const std::string& entry) {
      // Compares the name together with its '=', so removing "PATH" does not also remove
      // "PATHS=...".
      return entry.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// The pointers point into `strings`, so that vector must outlive the spawn and must not change
// meanwhile. The trailing nullptr ends the list as exec requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Reads both pipes to the end without letting either fill up. With a
// timeout, kills `pid` once it has passed and returns true.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, pid_t pid,
           int timeout_seconds) {
  using Clock = std::chrono::steady_clock;
  // The deadline is only consulted when timeout_seconds is positive; otherwise poll waits
  // indefinitely.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool killed = false;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    int wait_ms = -1;
    if (timeout_seconds > 0 && !killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        // After the kill the loop keeps polling with no deadline until both pipes report end of
        // file.
        kill(pid, SIGKILL);  // its pipes close as it dies
        killed = true;
      } else {
        wait_ms = static_cast<int>(left.count());
      }
    }
    int ready = poll(fds, 2, wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    for (int i = 0; i < 2; ++i) {
      // revents also covers POLLHUP. A read that then returns 0 or fails is treated as the end of
      // that pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return killed;
}

}  // namespace

// Throws when the pipes cannot be made or the program cannot be started.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> argv_strings;
  std::string path = program;
  if (options.as_nobody) {
    path = "/usr/bin/setpriv";
    // The program's path replaces args[0], so the loop below passes on only args[1] onward.
    argv_strings = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", program};
    // setpriv cannot hand on an empty argument vector; such tests run as root.
    for (std::size_t i = 1; i < args.size(); ++i) argv_strings.push_back(args[i]);
  } else {
    argv_strings = args;
  }
  std::vector<std::string> env_strings = merged_environment(options.env);
  std::vector<char*> argv = pointers(argv_strings);
  if (argv_strings.empty()) argv = {nullptr};
  std::vector<char*> envp = pointers(env_strings);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps these ends out of any child spawned at the same moment by another thread; the
  // copies placed on 1 and 2 by dup2 do not carry the flag. A stray write end left open elsewhere
  // would delay end of file.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write ends, or drain would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  RunResult result;
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + path);
  }
  result.timed_out =
      drain(out_pipe[0], err_pipe[0], result.out, result.err, pid, options.timeout_seconds);
  int wait_status = 0;
  // Reaping happens only after both pipes have closed, so a child blocked on a full pipe cannot
  // deadlock the wait.
  waitpid(pid, &wait_status, 0);
  // A child ended by a signal, including the timeout's SIGKILL, leaves status as RunResult
  // initialises it.
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

std::string podwright_binary() { return PODWRIGHT_BINARY; }

RunResult run_podwright(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv = {"podwright"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(podwright_binary(), argv, options);
}

void make_socket(const std::filesystem::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating NUL, hence >= rather than >.
  if (path.string().size() >= sizeof address.sun_path) {
    close(fd);
    throw std::runtime_error("socket path too long: " + path.string());
  }
  std::strcpy(address.sun_path, path.c_str());
  // Binding creates the socket file on disk. The file stays after the descriptor is closed, so
  // only the file itself is left for the test to use.
  const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  close(fd);
  if (bound != 0) throw std::runtime_error("bind failed: " + path.string());
}

// Lowercase, two digits per byte, high nibble first: "A\n" gives "410a".
std::string hex_of(const std::string& text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// The stream's buffer and size are owned by this object; the C library updates them on flush and
// on close.
CapturedStream::CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}

CapturedStream::~CapturedStream() {
  // The buffer is freed only after fclose, because closing can still write to it.
  if (file_ != nullptr) std::fclose(file_);
  std::free(buffer_);
}

std::string CapturedStream::text() {
  // Without this flush, buffer_ and size_ may not yet reflect the latest writes.
  std::fflush(file_);
  return std::string(buffer_, size_);
}

RunOptions at_epoch(RunOptions options) {
  // Appended last, so merged_environment lets it override any SOURCE_DATE_EPOCH the caller set. A
  // caller's non-zero timeout, such as 60, is kept.
  options.env.push_back("SOURCE_DATE_EPOCH=0");
  if (options.timeout_seconds == 0) options.timeout_seconds = 30;
  return options;
}

RunResult run_podwright_in_shell(const std::string& script, const std::vector<std::string>& args,
                                 const RunOptions& options) {
  // sh -c makes the word after the script $0 and the rest $1 onward, so the script can start the
  // tool as "$0" "$@".
  std::vector<std::string> argv = {"sh", "-c", script, podwright_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program("/bin/sh", argv, at_epoch(options));
}

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::kBuild:
      return "Build";
    case Mode::kLint:
      return "Lint";
    case Mode::kManifestToStdout:
      return "ManifestToStdout";
    case Mode::kManifestToFile:
      return "ManifestToFile";
  }
  return "";
}

void PrintTo(Mode mode, std::ostream* os) { *os << mode_name(mode); }

std::vector<std::string> mode_arguments(Mode mode, const std::string& tree,
                                        const std::string& out) {
  switch (mode) {
    case Mode::kBuild:
      return {tree, out};
    case Mode::kLint:
      return {"--lint", tree};
    case Mode::kManifestToStdout:
      return {"--manifest", tree};
    case Mode::kManifestToFile:
      return {"--manifest", tree, out};
  }
  return {};
}

const char* form_name(Form form) {
  switch (form) {
    case Form::kBuild:
      return "Build";
    case Form::kStringArena:
      return "StringArena";
    case Form::kManifest:
      return "Manifest";
  }
  return "";
}

void PrintTo(Form form, std::ostream* os) { *os << form_name(form); }

std::vector<std::string> form_arguments(Form form, const std::string& tree,
                                        const std::string& out) {
  std::vector<std::string> args;
  if (form == Form::kStringArena) args.push_back("--string-arena");
  if (form == Form::kManifest) args.push_back("--manifest");
  args.push_back(tree);
  args.push_back(out);
  return args;
}

std::string file_size_limit(int blocks, SizeSignal signal, std::string_view launch) {
  // An ignored signal stays ignored across exec, so the launched program sees writes past the
  // limit fail instead of being killed. For example, 10 and kIgnoredByTheShell give "trap '' XFSZ;
  // ulimit -f 10; " followed by launch.
  std::string script = signal == SizeSignal::kIgnoredByTheShell ? "trap '' XFSZ; " : "";
  script += "ulimit -f ";
  script += std::to_string(blocks);
  return script + "; " + std::string(launch);
}

// The result is deterministic: the same size and seed always give the same bytes, and different
// seeds give different streams.
std::string pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 23);
  }
  return bytes;
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted, so that comparisons do not depend on the order the folder lists its entries.
  std::sort(names.begin(), names.end());
  return names;
}

void PrintTo(const FileState& state, std::ostream* os) {
  *os << "inode " << state.inode << ", mtime " << state.mtime_seconds << "."
      << state.mtime_nanoseconds << ", size " << state.size << ", mode " << std::oct << state.mode
      << std::dec;
}

FileState file_state(const fs::path& path) {
  struct stat status {};
  // A missing file gives a default-constructed state, so two missing files compare equal.
  if (stat(path.c_str(), &status) != 0) return {};
  // The inode distinguishes a file replaced by a new one with equal contents. The mode keeps only
  // the permission bits, dropping the file-type bits.
  return {status.st_ino,           status.st_mtim.tv_sec,
          status.st_mtim.tv_nsec,  static_cast<std::uint64_t>(status.st_size),
          status.st_mode & 07777u, read_file(path)};
}

void set_old_date(const fs::path& path) {
  // The same fixed date is used for access and modification. The last argument 0 means a symlink
  // is followed.
  const struct timespec old[2] = {{981173106, 0}, {981173106, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), old, 0) != 0) {
    throw std::runtime_error("cannot set the date of " + path.string());
  }
}

std::uint64_t meminfo_bytes(std::string_view name) {
  std::ifstream meminfo("/proc/meminfo");
  std::string field;
  std::uint64_t kibibytes = 0;
  std::string unit;
  while (meminfo >> field >> kibibytes) {
    std::getline(meminfo, unit);
    // A field must be exactly the name plus ':', so "Mem" does not match "MemTotal:". A line
    // "MemTotal: 16 kB" gives 16384, and a missing name or an unparsable line gives 0.
    if (field.size() == name.size() + 1 && field.starts_with(name) && field.back() == ':') {
      return kibibytes * 1024;
    }
  }
  return 0;
}

int overcommit_policy() {
  std::ifstream setting("/proc/sys/vm/overcommit_memory");
  int policy = -1;
  // -1 when the setting cannot be read or is not a number.
  if (!(setting >> policy)) return -1;
  return policy;
}

}  // namespace podwright::testing
