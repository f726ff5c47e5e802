// Shared helpers of the test suite: a temporary folder per test, and running
// the built podwright binary with its streams captured.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace podwright::testing {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away. Readable by every user so
// that tests can run the tool as an unprivileged one.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `contents` to `relative`, creating parent folders.
  std::filesystem::path write(const std::string& relative, std::string_view contents) const;
  std::filesystem::path mkdir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
  bool timed_out = false;  // killed after RunOptions::timeout_seconds
};

struct RunOptions {
  // NAME=value entries added to (or, with an empty value after '=', set in)
  // the environment; "NAME" alone removes the variable.
  std::vector<std::string> env;
  bool as_nobody = false;  // run as uid/gid 65534 through setpriv
  std::string cwd;         // working directory, when not empty
  // When above 0, a process still running after this many seconds is killed,
  // so a run that would hang fails instead of blocking the suite.
  int timeout_seconds = 0;
};

inline RunOptions as_nobody() {
  RunOptions options;
  options.as_nobody = true;
  return options;
}

// Runs `program` with exactly `args` as its argument vector (args[0] is the
// program name it sees; an empty vector gives it none at all).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The tool's run modes, as tests ask for them.
enum class Mode { kBuild, kLint, kManifestToStdout, kManifestToFile };

// "Build", "Lint", "ManifestToStdout" or "ManifestToFile", for test names.
const char* mode_name(Mode mode);
void PrintTo(Mode mode, std::ostream* os);

// The arguments that run `mode` over `tree`; `out` is the output of the
// modes that write one.
std::vector<std::string> mode_arguments(Mode mode, const std::string& tree,
                                        const std::string& out = "");

// The forms that write an output file: build mode with the byte list or the
// string arena, and manifest mode.
enum class Form { kBuild, kStringArena, kManifest };

// "Build", "StringArena" or "Manifest", for test names.
const char* form_name(Form form);
void PrintTo(Form form, std::ostream* os);

// The arguments that run `form` over `tree` into `out`.
std::vector<std::string> form_arguments(Form form, const std::string& tree, const std::string& out);

// Runs the built podwright with "podwright" as its program name.
RunResult run_podwright(const std::vector<std::string>& args, const RunOptions& options = {});

std::string podwright_binary();

// The contents of a C string literal's bytes, for fixtures with odd bytes.
inline std::string bytes(std::initializer_list<unsigned char> list) {
  return std::string(list.begin(), list.end());
}

// The decimal text of `n`. Returned const so that "text" + decimal(n) builds a
// new string rather than inserting at the front of a temporary, which g++ 12
// mistakes for an overlapping copy (-Wrestrict) in optimised builds.
inline const std::string decimal(long long n) { return std::to_string(n); }

// `size` deterministic bytes that are neither runs nor text, different for
// each `seed`: capsules whose hashes and places in an arena tell them apart.
std::string pattern(std::size_t size, unsigned seed);

// Binds a Unix-domain socket at `path` and closes it, leaving the socket file.
void make_socket(const std::filesystem::path& path);

// Two lower-case hexadecimal digits per byte, for comparing odd bytes.
std::string hex_of(const std::string& text);

// Captures what a stdio-writing function writes, through open_memstream.
class CapturedStream {
 public:
  CapturedStream();
  ~CapturedStream();
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* file() const { return file_; }
  std::string text();

 private:
  std::FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

// `options` with SOURCE_DATE_EPOCH=0, so outputs carry 1970-01-01T00:00:00Z,
// and, unless it sets one, a 30-second limit, so a run that would hang fails
// its test instead of blocking the suite.
RunOptions at_epoch(RunOptions options = {});

// Runs the built podwright through /bin/sh, whose `script` ends by exec-ing
// it ("$0" is the tool, "$@" its arguments), for what only a shell sets up
// as a user's would: limits (ulimit), ignored signals (trap), the umask.
// Runs at_epoch(options).
RunResult run_podwright_in_shell(const std::string& script, const std::vector<std::string>& args,
                                 const RunOptions& options = {});

// How a script for run_podwright_in_shell ends: it becomes the tool.
inline const std::string kExecTool = "exec \"$0\" \"$@\"";

// Whether the shell ignores SIGXFSZ before it becomes the tool. Ignored, a
// write past the limit fails with EFBIG whatever the tool does about the
// signal; left alone, the tool itself must keep the signal from killing it.
enum class SizeSignal { kIgnoredByTheShell, kLeftToTheTool };

// A script that runs the tool with its files limited to `blocks` 512-byte
// blocks (ulimit -f), so that writing the output fails part way, as on a
// full disk. `launch` is how the script then becomes the tool.
std::string file_size_limit(int blocks, SizeSignal signal = SizeSignal::kIgnoredByTheShell,
                            std::string_view launch = kExecTool);

// The names in `folder`, sorted: what a run left behind, hidden files included.
std::vector<std::string> folder_names(const std::filesystem::path& folder);

// What shows whether a run left a file alone: the same inode, date, size and
// contents. Dates are compared to the nanosecond, so a test that first sets
// an old date with set_old_date() needs no sleep to see a rewrite.
struct FileState {
  std::uint64_t inode = 0;
  std::int64_t mtime_seconds = 0;
  long mtime_nanoseconds = 0;
  std::uint64_t size = 0;
  unsigned mode = 0;
  std::string contents;
  bool operator==(const FileState&) const = default;
};
void PrintTo(const FileState& state, std::ostream* os);
// Of the file `path` leads to, through links.
FileState file_state(const std::filesystem::path& path);
// Sets the date of the file `path` leads to back to 2001-02-03T04:05:06Z.
void set_old_date(const std::filesystem::path& path);

// A "Name:" field of /proc/meminfo in bytes, or 0 when it is missing.
std::uint64_t meminfo_bytes(std::string_view name);

// /proc/sys/vm/overcommit_memory: 0 heuristic, 1 always, 2 strict; -1 unknown.
int overcommit_policy();

}  // namespace podwright::testing
