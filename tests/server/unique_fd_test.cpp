// The owning descriptor: closed once, by its last owner, and never when it was handed on.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <utility>

#include "server/unique_fd.h"

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, TheLastOwnerClosesAndAReleasedDescriptorStaysOpen) {
  int fd = -1;
  {
    bsv::UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = first.get();
    ASSERT_TRUE(first.valid());
    bsv::UniqueFd last;
    {
      bsv::UniqueFd middle(std::move(first));
      EXPECT_FALSE(first.valid());  // NOLINT(bugprone-use-after-move): a moved-from owner holds nothing
      last = std::move(middle);
    }
    EXPECT_TRUE(IsOpen(fd)) << "an owner it was moved from closed it";
  }
  EXPECT_FALSE(IsOpen(fd)) << "its last owner left it open";

  bsv::UniqueFd held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int kept = held.release();
  EXPECT_FALSE(held.valid());
  held.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  int replaced = held.get();
  held.reset();
  EXPECT_TRUE(IsOpen(kept)) << "a released descriptor was closed";
  EXPECT_FALSE(IsOpen(replaced)) << "reset() left the old descriptor open";
  ::close(kept);
}

}  // namespace
