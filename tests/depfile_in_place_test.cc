// A dependency file written in place (its folder not writable by the user,
// or a bind-mounted file) whose write fails. make reads an empty dependency
// file as "no prerequisites" and then holds the output up to date whatever
// changes, so a failed run must leave the old dependency file beside the old
// output (a consistent pair: the old list names the folders whose dates show
// an added capsule) or a fallback that sends make back to podwright; never
// an empty file, never a mixed one, and never a new output beside the old
// list. tests/consumer/depfile_recovery.sh runs real make after such runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "program_lookup.h"
#include "test_support.h"

namespace podwright::testing {
namespace {

namespace fs = std::filesystem;

enum class DepfilePlace { kFolderNotWritable, kBindMount };

constexpr uid_t kNobodyId = 65534;

struct InPlaceCase {
  Form form;
  DepfilePlace place;
};

std::string in_place_case_name(const InPlaceCase& c) {
  return std::string(form_name(c.form)) +
         (c.place == DepfilePlace::kFolderNotWritable ? "FolderNotWritable" : "BindMount");
}

std::string case_name(const ::testing::TestParamInfo<InPlaceCase>& info) {
  return in_place_case_name(info.param);
}

// So that the listed test names hold the case's name, not its bytes.
void PrintTo(const InPlaceCase& c, std::ostream* out) { *out << in_place_case_name(c); }

class DepfileInPlace : public ::testing::TestWithParam<InPlaceCase> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take on nobody or to mount";
    dir.write("caps/a.4th", "Block 2048\n");
    fs::permissions(dir.mkdir("caps"), fs::perms(0755));
    const fs::path out = dir.mkdir("out");
    if (place() == DepfilePlace::kBindMount) {
      held = dir.mkdir("host") / "o.d";
      dir.write("host/o.d", "");
      dir.write("out/o.d", kUnderTheMount);
      if (const std::string why = why_no_mount(); !why.empty()) GTEST_SKIP() << why;
    }
    // The expected texts, from a run in a folder it may write: the old
    // pair, before b.4th is added, and the new dependency file.
    fs::permissions(out, fs::perms::all);
    const RunResult old_run = run_plain("out/o.d", "out/o.c");
    ASSERT_EQ(old_run.status, 0) << old_run.err;
    old_list = read_file(held);
    old_output = read_file(out / "o.c");
    dir.write("caps/b.4th", "Block 2049\n");
    const RunResult new_run = run_plain("out/new.d", "out/o.c");
    ASSERT_EQ(new_run.status, 0) << new_run.err;
    // The list names its output, and out/new.d's names out/o.c too.
    new_list = read_file(out / "new.d");
    fs::remove(out / "new.d");
    dir.write("out/o.c", old_output);
    fallback = "out/o.c: \\\n out/o.d.unlisted\n\nout/o.d.unlisted:\n";
    if (place() == DepfilePlace::kFolderNotWritable) {
      // The user owns the two files but may not create or remove files
      // beside them: both are written in place.
      for (const char* name : {"o.c", "o.d"}) {
        ASSERT_EQ(chown((out / name).c_str(), kNobodyId, kNobodyId), 0);
      }
      fs::permissions(out, fs::perms(0755));
    }
  }

  DepfilePlace place() const { return GetParam().place; }

  std::vector<std::string> arguments(const std::string& depfile, const std::string& output) const {
    std::vector<std::string> args = {"--depfile", depfile};
    for (std::string& arg : form_arguments(GetParam().form, "caps", output)) {
      args.push_back(std::move(arg));
    }
    return args;
  }

  std::string mount_launch(const std::string& exec_tool) const {
    return "exec unshare -m sh -c 'mount --bind \"$PW_HELD\" \"$PW_OUT\" && " + exec_tool +
           "' \"$0\" \"$@\"";
  }

  RunOptions options() const {
    RunOptions options;
    options.cwd = dir.str();
    options.as_nobody = place() == DepfilePlace::kFolderNotWritable;
    if (place() == DepfilePlace::kBindMount) {
      options.env = {"PW_HELD=" + held.string(), "PW_OUT=" + (dir.path() / "out/o.d").string()};
    }
    return options;
  }

  std::string why_no_mount() const {
    const RunResult probe = run_podwright_in_shell(mount_launch("exit 0"), {}, options());
    return probe.status == 0 ? ""
                             : "cannot bind-mount a file in a new mount namespace: " + probe.err;
  }

  // A run as the place has it, `exec_tool` becoming the tool (through
  // strace, or after a ulimit).
  RunResult run_here(const std::string& exec_tool = kExecTool) const {
    const std::string launch =
        place() == DepfilePlace::kBindMount ? mount_launch(exec_tool) : exec_tool;
    return run_podwright_in_shell(launch, arguments("out/o.d", "out/o.c"), options());
  }

  RunResult run_plain(const std::string& depfile, const std::string& output) const {
    RunOptions plain = options();
    plain.as_nobody = false;
    return run_podwright_in_shell(place() == DepfilePlace::kBindMount && depfile == "out/o.d"
                                      ? mount_launch(kExecTool)
                                      : kExecTool,
                                  arguments(depfile, output), plain);
  }

  // The old pair, whole, or the fallback: never an empty or mixed file, and
  // a new output only beside the new list.
  void expect_a_pair_that_brings_make_back(const RunResult& result) const {
    const std::string list = read_file(held);
    const std::string output = read_file(dir.path() / "out/o.c");
    if (result.status == 0) {
      EXPECT_EQ(list, new_list) << result.err;
      EXPECT_NE(output, old_output) << result.err;
      return;
    }
    EXPECT_FALSE(list.empty()) << result.err;
    if (list == old_list) {
      EXPECT_EQ(output, old_output) << "a new output beside the old list: " << result.err;
    } else if (list != new_list) {
      // Where it could not be cut, what followed is line feeds.
      EXPECT_EQ(list.substr(0, fallback.size()), fallback) << result.err;
      EXPECT_EQ(list.find_first_not_of('\n', fallback.size()), std::string::npos)
          << list << result.err;
    }
    if (place() == DepfilePlace::kBindMount) {
      EXPECT_EQ(read_file(dir.path() / "out/o.d"), kUnderTheMount);
    }
  }

  static inline const std::string kUnderTheMount =
      "the file the mount covers, which no run may touch\n";

  TempDir dir;
  fs::path held = dir.path() / "out/o.d";  // the file that holds the dependency file
  std::string old_list, old_output, new_list, fallback;
};

// Not one byte may be written (ulimit -f 0): the old text must not be
// touched, since nothing could take its place.
TEST_P(DepfileInPlace, FileSizeLimitLeavesTheOldPairUntouched) {
  const FileState before = file_state(held);
  const RunResult result = run_here("ulimit -f 0; trap '' XFSZ; " + kExecTool);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.err.ends_with(failed_to_write("out/o.d", EFBIG))) << result.err;
  EXPECT_EQ(file_state(held), before);
  EXPECT_EQ(read_file(held), old_list);
  EXPECT_EQ(read_file(dir.path() / "out/o.c"), old_output);
}

// Each of these calls on the dependency file fails, or is interrupted, at its
// N-th use only and from its N-th use on, for every N the run reaches
// (strace's fault injection on the calls that name the file or use a
// descriptor of it).
TEST_P(DepfileInPlace, InjectedFailureLeavesTheOldPairOrTheFallback) {
  const std::string strace = find_program("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  const fs::path trace_dir = dir.mkdir("trace");
  fs::permissions(trace_dir, fs::perms::all);
  const fs::path trace = trace_dir / "calls";
  struct Injection {
    const char* call;
    const char* fault;  // an error it returns, or a signal that comes with it
  };
  for (const Injection injection :
       {Injection{"fstat", "error=EIO"}, Injection{"newfstatat", "error=EIO"},
        Injection{"statx", "error=EIO"}, Injection{"fallocate", "error=ENOSPC"},
        // A file system that reserves nothing: the old text's blocks hold the new.
        Injection{"fallocate", "error=EOPNOTSUPP"}, Injection{"write", "error=ENOSPC"},
        Injection{"write", "error=EIO"}, Injection{"pwrite64", "error=EIO"},
        Injection{"ftruncate", "error=EIO"}, Injection{"openat", "error=EMFILE"},
        Injection{"fcntl", "error=EMFILE"}, Injection{"close", "error=EIO"},
        Injection{"rename", "error=EIO"}, Injection{"write", "signal=SIGTERM"},
        Injection{"ftruncate", "signal=SIGINT"}}) {
    for (const char* from_on : {"", "+"}) {
      for (int when = 1;; ++when) {
        SCOPED_TRACE(std::string(injection.call) + " call " + decimal(when) + from_on +
                     " fails: " + injection.fault);
        dir.write("out/o.c", old_output);
        dir.write(fs::relative(held, dir.path()).string(), old_list);
        if (place() == DepfilePlace::kFolderNotWritable) {
          ASSERT_EQ(chown((dir.path() / "out/o.c").c_str(), kNobodyId, kNobodyId), 0);
          ASSERT_EQ(chown(held.c_str(), kNobodyId, kNobodyId), 0);
        }
        const RunResult result = run_here(
            "exec env ASAN_OPTIONS=detect_leaks=0 " + strace + " -f -qq -o '" + trace.string() +
            "' -P out/o.d -e trace=" + injection.call + " -e inject=" + injection.call + ":" +
            injection.fault + ":when=" + decimal(when) + from_on + " \"$0\" \"$@\"");
        const std::string calls = read_file(trace);
        fs::remove(trace);
        expect_a_pair_that_brings_make_back(result);
        if (calls.find("(INJECTED)") == std::string::npos) break;
        ASSERT_LT(when, 60) << "the run makes more calls on its dependency file than expected";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, DepfileInPlace,
    ::testing::Values(InPlaceCase{Form::kBuild, DepfilePlace::kFolderNotWritable},
                      InPlaceCase{Form::kManifest, DepfilePlace::kFolderNotWritable},
                      InPlaceCase{Form::kBuild, DepfilePlace::kBindMount},
                      InPlaceCase{Form::kManifest, DepfilePlace::kBindMount}),
    case_name);

}  // namespace
}  // namespace podwright::testing
