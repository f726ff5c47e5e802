#include "os/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace podwright {
namespace {

// A pipe takes at most its capacity at a time: a write larger than that
// goes out in parts, each of which write_all must follow with the rest.
TEST(WriteAll, WritesEveryByteThroughPartialWrites) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text(1 << 20, 'x');
  std::string got;
  std::thread reader([&] {
    char piece[4096];
    for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) > 0;) got.append(piece, n);
  });
  EXPECT_EQ(write_all(ends[1], text), 0);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got, text);
}

TEST(WriteAll, WritesAtAnOffsetAndReportsTheError) {
  char name[] = "/tmp/podwright-write-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  ASSERT_EQ(write_all(fd, "abcdef", 6), 0);
  ASSERT_EQ(pwrite_all(fd, "XY", 2, 2), 0);
  char back[7] = {};
  ASSERT_EQ(pread(fd, back, 6, 0), 6);
  EXPECT_STREQ(back, "abXYef");
  close(fd);
  EXPECT_EQ(write_all(fd, "a", 1), EBADF);
  EXPECT_EQ(pwrite_all(fd, "a", 1, 0), EBADF);
}

}  // namespace
}  // namespace podwright
