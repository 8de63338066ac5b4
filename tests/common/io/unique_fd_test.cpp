#include "common/io/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

namespace tonwrit {
namespace {

bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Each descriptor is closed exactly once, by whoever owns it last.
TEST(UniqueFd, ClosesOnceByItsLastOwner) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), raw);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));

  raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd owner(raw);
    EXPECT_EQ(owner.Release(), raw);
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(IsOpen(raw));  // released: the caller closes it
  UniqueFd taken;
  taken.Reset(raw);
  const int other = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  taken.Reset(other);  // closes the one it held
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_TRUE(IsOpen(other));

  const UniqueFd failed(-1);  // a failed open owns nothing
  EXPECT_FALSE(failed);
}

}  // namespace
}  // namespace tonwrit
