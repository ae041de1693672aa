#include "platform/testing/fixed_clock.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

bool operator==(const TimeOfDay& a, const TimeOfDay& b) {
  return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}
bool operator==(const Date& a, const Date& b) { return a.year == b.year && a.month == b.month && a.day == b.day; }

TEST(FixedClockTest, OneMomentAnswersEveryRead) {
  FixedClock clock(Moment{{2026, 3, 7}, {9, 5, 3}});
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(clock.Now() == (TimeOfDay{9, 5, 3}));
    EXPECT_TRUE(clock.Today() == (Date{2026, 3, 7}));
  }
  EXPECT_EQ(clock.Reads(), 6);
  EXPECT_EQ(clock.NowReads(), 3);
  EXPECT_EQ(clock.TodayReads(), 3);
}

// Reads of either kind walk one script, so a time read just before midnight can
// be followed by a date read just after it; the last moment then stays.
TEST(FixedClockTest, ScriptCrossesMidnightBetweenReads) {
  FixedClock clock({
      {{2025, 12, 31}, {23, 59, 59}},
      {{2026, 1, 1}, {0, 0, 0}},
      {{2026, 1, 1}, {0, 0, 7}},
  });
  EXPECT_TRUE(clock.Now() == (TimeOfDay{23, 59, 59}));
  EXPECT_TRUE(clock.Today() == (Date{2026, 1, 1}));
  EXPECT_TRUE(clock.Now() == (TimeOfDay{0, 0, 7}));
  EXPECT_TRUE(clock.Now() == (TimeOfDay{0, 0, 7}));
  EXPECT_TRUE(clock.Today() == (Date{2026, 1, 1}));
  EXPECT_EQ(clock.Reads(), 5);
  EXPECT_EQ(clock.NowReads(), 3);
  EXPECT_EQ(clock.TodayReads(), 2);
}

// Waits take no time: only the ticks move on. The host time is the test's to set.
TEST(FixedClockTest, PausesMoveTicksAndHostTimeIsSet) {
  FixedClock clock(Moment{{2026, 3, 7}, {9, 5, 3}});
  EXPECT_EQ(clock.Ticks(), 0);
  clock.Pause(100);
  clock.Pause(0);
  clock.Pause(250);
  EXPECT_EQ(clock.Ticks(), 350);
  EXPECT_EQ(clock.Pauses(), (std::vector<int>{100, 0, 250}));
  clock.SetHostTime(1'800'000'000);
  EXPECT_EQ(clock.HostTime(), 1'800'000'000);
  EXPECT_EQ(clock.Reads(), 0) << "neither is a read of the script";
}

TEST(FixedClockTest, EmptyScriptIsRefused) { EXPECT_THROW(FixedClock(std::vector<Moment>{}), std::invalid_argument); }

}  // namespace
}  // namespace platform::testing
