#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "keytrap/linux/SeatPolicy.h"

namespace orv::keytrap {
namespace {

// Without logind the hook holds a keyboard only when the user could open
// its node anyway: the real uid counts, not the privileges of the process.
TEST(SeatPolicyTest, WithoutLogindTheRealUserMustBeAbleToOpenTheNode) {
  if (LogindRunning()) GTEST_SKIP() << "logind runs here";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to change the real uid";
  const std::string node = "/tmp/orv-seat-node." + std::to_string(::getpid());
  std::ofstream(node) << "x";
  ASSERT_EQ(::chmod(node.c_str(), 0600), 0);
  auto policy = MakeSeatPolicy();
  ASSERT_TRUE(policy);
  EXPECT_EQ(policy->ChangeFd(), -1);
  EXPECT_TRUE(policy->MayHold(node, "seat0")) << "root may open it";

  const pid_t child = ::fork();
  if (child == 0) {
    // Real uid "nobody", effective uid still root: the process could open
    // the node, the user could not.
    if (::setresuid(65534, 0, 0) != 0) ::_exit(2);
    auto own = MakeSeatPolicy();
    const bool refused = !own->MayHold(node, "seat0");
    ::chmod(node.c_str(), 0644);
    const bool allowed = own->MayHold(node, "seat0");
    ::_exit(refused && allowed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the node of mode 0600 was refused to the real user, the one of mode 0644 allowed";
  std::remove(node.c_str());
}

TEST(SeatPolicyTest, ANodeThatNoRuleSeatsIsOnSeatZero) {
  EXPECT_EQ(SeatOfNode("/dev/null"), "seat0");
  EXPECT_EQ(SeatOfNode("/no/such/node"), "seat0");
}

}  // namespace
}  // namespace orv::keytrap
