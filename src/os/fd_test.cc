#include "os/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace podwright {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Two fresh descriptors, the ends of a pipe, closed at the end of each test
// unless an Fd took them.
class FdTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe2(ends_, O_CLOEXEC), 0); }
  void TearDown() override {
    for (int end : ends_) {
      if (is_open(end)) ::close(end);
    }
  }

  int ends_[2] = {-1, -1};
};

TEST_F(FdTest, ClosesWhenItGoesUnlessReleased) {
  {
    Fd owned(ends_[0]);
    Fd handed_on(ends_[1]);
    EXPECT_TRUE(owned);
    EXPECT_EQ(owned.get(), ends_[0]);
    EXPECT_EQ(handed_on.release(), ends_[1]);
    EXPECT_FALSE(handed_on);
    EXPECT_EQ(handed_on.get(), -1);
  }
  EXPECT_FALSE(is_open(ends_[0]));
  EXPECT_TRUE(is_open(ends_[1]));
}

TEST_F(FdTest, MovesHandOverAndAssignmentClosesWhatWasHeld) {
  Fd first(ends_[0]);
  Fd second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), ends_[0]);

  Fd third(ends_[1]);
  third = std::move(second);
  EXPECT_FALSE(is_open(ends_[1]));
  EXPECT_EQ(third.get(), ends_[0]);
  EXPECT_TRUE(is_open(ends_[0]));

  Fd& same = third;
  third = std::move(same);  // a self-move keeps the descriptor open
  EXPECT_EQ(third.get(), ends_[0]);
  EXPECT_TRUE(is_open(ends_[0]));
}

TEST_F(FdTest, ResetKeepsErrnoForTheFailureBeingReported) {
  Fd owned(ends_[0]);
  errno = ENOSPC;
  owned.reset(ends_[1]);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(is_open(ends_[0]));
  EXPECT_EQ(owned.get(), ends_[1]);
}

TEST_F(FdTest, CloseReportsTheSystemsAnswerOnce) {
  Fd owned(ends_[0]);
  EXPECT_EQ(owned.close(), 0);
  EXPECT_FALSE(is_open(ends_[0]));
  EXPECT_EQ(owned.close(), 0);  // nothing held any more: nothing closed twice

  Fd stale(ends_[1]);
  ::close(ends_[1]);  // closed behind its owner's back
  EXPECT_EQ(stale.close(), EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace podwright
