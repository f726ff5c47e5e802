#include "output/fd_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "test_support.h"

namespace podwright {
namespace {

using podwright::testing::read_file;
using podwright::testing::TempDir;

std::string drain(int fd) {
  std::string text;
  char piece[4096];
  ssize_t got;
  while ((got = read(fd, piece, sizeof piece)) > 0)
    text.append(piece, static_cast<std::size_t>(got));
  return text;
}

bool fd_is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(FdStream, OwnedStreamOverAPipeWritesAndCloses) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  int error = 0;
  std::FILE* stream = open_fd_stream(ends[1], Descriptor::kOwned, &error);
  ASSERT_NE(stream, nullptr);
  std::fputs("one line\n", stream);
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_FALSE(fd_is_open(ends[1]));
  EXPECT_EQ(drain(ends[0]), "one line\n");
  EXPECT_EQ(error, 0);
  close(ends[0]);
}

TEST(FdStream, BorrowedDescriptorStaysOpen) {
  TempDir dir;
  const std::string path = (dir.path() / "out").string();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  int error = 0;
  std::FILE* stream = open_fd_stream(fd, Descriptor::kBorrowed, &error);
  ASSERT_NE(stream, nullptr);
  std::fputs("kept", stream);
  EXPECT_EQ(std::fclose(stream), 0);
  EXPECT_TRUE(fd_is_open(fd));
  EXPECT_EQ(write(fd, "!", 1), 1);
  close(fd);
  EXPECT_EQ(read_file(path), "kept!");
  EXPECT_EQ(error, 0);
}

// Where a write fails, run in a child so a file size limit stays there:
// the stream must keep the reason, which is what the user is told.
struct FailingTarget {
  const char* name;
  int (*open_target)(const std::string& folder);  // the descriptor to write to
  int expected;
};

int open_dev_full(const std::string&) { return open("/dev/full", O_WRONLY | O_CLOEXEC); }

int open_past_size_limit(const std::string& folder) {
  // Past the limit write() fails with EFBIG rather than the signal killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{16, 16};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return -1;
  return open((folder + "/big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
}

int open_read_only(const std::string& folder) {
  const std::string path = folder + "/read-only";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  close(fd);
  return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

// The errno the stream kept, as the child's exit status (255: set-up failed).
int kept_error_in_child(const FailingTarget& target, const std::string& folder) {
  const pid_t child = fork();
  if (child == 0) {
    const int fd = target.open_target(folder);
    int error = 0;
    std::FILE* stream = fd < 0 ? nullptr : open_fd_stream(fd, Descriptor::kOwned, &error);
    if (stream == nullptr) _exit(255);
    const std::string text(100, 'x');
    std::fputs(text.c_str(), stream);
    const bool flush_failed = std::fflush(stream) == EOF;
    std::fclose(stream);
    _exit(flush_failed ? error : 254);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(FdStream, FailedWriteKeepsItsReason) {
  const FailingTarget targets[] = {
      {"/dev/full", open_dev_full, ENOSPC},
      {"file past RLIMIT_FSIZE", open_past_size_limit, EFBIG},
      {"read-only descriptor", open_read_only, EBADF},
  };
  for (const FailingTarget& target : targets) {
    SCOPED_TRACE(target.name);
    TempDir dir;
    EXPECT_EQ(kept_error_in_child(target, dir.str()), target.expected);
  }
}

// The first failure is what the user hears of, not whatever a later write
// ran into.
TEST(FdStream, FirstFailureIsKept) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int error = 0;
  std::FILE* stream = open_fd_stream(fd, Descriptor::kOwned, &error);
  ASSERT_NE(stream, nullptr);
  std::fputs("first", stream);
  EXPECT_EQ(std::fflush(stream), EOF);
  EXPECT_EQ(error, ENOSPC);
  // The same descriptor number now names a file open for reading only.
  TempDir dir;
  const std::string path = dir.write("read-only", "").string();
  const int read_only = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(read_only, 0);
  ASSERT_EQ(dup2(read_only, fd), fd);
  close(read_only);
  std::clearerr(stream);
  std::fputs("second", stream);
  EXPECT_EQ(std::fflush(stream), EOF);
  std::fclose(stream);
  EXPECT_EQ(error, ENOSPC);
}

}  // namespace
}  // namespace podwright
