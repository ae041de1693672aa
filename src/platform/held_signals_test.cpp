#include "platform/held_signals.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace platform {
namespace {

volatile sig_atomic_t delivered = 0;
void Count(int) { delivered = delivered + 1; }

// A signal sent while held waits for the end of the hold; then it arrives.
TEST(SignalsHeldTest, SignalWaitsForTheEndOfTheHold) {
  struct sigaction action {};
  action.sa_handler = Count;
  sigemptyset(&action.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGHUP, &action, &saved), 0);
  delivered = 0;
  {
    const SignalsHeld held;
    raise(SIGHUP);
    EXPECT_EQ(delivered, 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGHUP), 1);
  }
  EXPECT_EQ(delivered, 1);
  sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
}  // namespace platform
