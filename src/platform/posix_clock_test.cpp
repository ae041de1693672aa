#include "platform/clock.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/services.h"
#include "platform/testing/scoped_env.h"

namespace platform {
namespace {

// The host's local broken-down time of a moment, under the TZ in force.
tm LocalAt(time_t moment) {
  tzset();
  tm local{};
  localtime_r(&moment, &local);
  return local;
}

bool SameTime(const TimeOfDay& t, const tm& local) {
  return t.hour == local.tm_hour && t.minute == local.tm_min && t.second == local.tm_sec;
}

bool SameDate(const Date& d, const tm& local) {
  return d.year == local.tm_year + 1900 && d.month == local.tm_mon + 1 && d.day == local.tm_mday;
}

TEST(PosixClockTest, ValuesInRange) {
  TimeOfDay now = PosixClock().Now();
  EXPECT_GE(now.hour, 0);
  EXPECT_LE(now.hour, 23);
  EXPECT_GE(now.minute, 0);
  EXPECT_LE(now.minute, 59);
  EXPECT_GE(now.second, 0);
  EXPECT_LE(now.second, 59);
  Date today = PosixClock().Today();
  EXPECT_GE(today.year, 2024);
  EXPECT_GE(today.month, 1);
  EXPECT_LE(today.month, 12);
  EXPECT_GE(today.day, 1);
  EXPECT_LE(today.day, 31);
}

// Each read must be the local time of some moment between the host clock reads
// around it, in the time zone set just before; offsets of whole hours and of
// half hours, east and west, tell a zone that is ignored from one that is read.
TEST(PosixClockTest, ReadsLocalTimeUnderTheTimeZoneInForce) {
  for (const char* tz : {"UTC0", "EST5", "<+0530>-5:30", "<+14>-14"}) {
    testing::ScopedEnv zone("TZ", tz);
    time_t before = time(nullptr);
    TimeOfDay now = PosixClock().Now();
    Date today = PosixClock().Today();
    time_t after = time(nullptr);
    bool time_fits = false;
    bool date_fits = false;
    for (time_t moment = before; moment <= after; ++moment) {
      time_fits = time_fits || SameTime(now, LocalAt(moment));
      date_fits = date_fits || SameDate(today, LocalAt(moment));
    }
    EXPECT_TRUE(time_fits) << tz << ": " << now.hour << ":" << now.minute << ":" << now.second;
    EXPECT_TRUE(date_fits) << tz << ": " << today.year << "-" << today.month << "-" << today.day;
  }
}

// Unset, TZ comes to name the zone file that the C library reads without it,
// and every moment keeps its local time; a TZ that is set, even empty, stays.
TEST(PosixClockTest, UnsetTimeZoneComesToNameTheSystemZone) {
  struct Case {
    std::optional<std::string> tz;
    std::string after;
  };
  const Case cases[] = {{std::nullopt, ":/etc/localtime"}, {"EST5EDT", "EST5EDT"}, {"", ""}};
  // A winter's and a summer's moment, and the epoch.
  const time_t moments[] = {0, 1'700'000'000, 1'690'000'000};
  for (const Case& c : cases) {
    testing::ScopedEnv zone("TZ", c.tz);
    std::vector<tm> before;
    for (const time_t moment : moments) before.push_back(LocalAt(moment));
    ReadLocalZoneOnce();
    const char* tz = getenv("TZ");
    ASSERT_NE(tz, nullptr) << c.after;
    EXPECT_EQ(std::string(tz), c.after);
    for (size_t i = 0; i < std::size(moments); ++i) {
      const tm now = LocalAt(moments[i]);
      EXPECT_EQ(now.tm_gmtoff, before[i].tm_gmtoff) << c.after << " at " << moments[i];
      EXPECT_EQ(now.tm_isdst, before[i].tm_isdst) << c.after << " at " << moments[i];
      EXPECT_EQ(now.tm_hour, before[i].tm_hour) << c.after << " at " << moments[i];
    }
  }
}

TEST(PosixClockTest, HostTimeAndTicks) {
  const time_t before = time(nullptr);
  const int64_t host = PosixClock().HostTime();
  EXPECT_GE(host, static_cast<int64_t>(before));
  EXPECT_LE(host, static_cast<int64_t>(time(nullptr)));

  const int64_t start = PosixClock().Ticks();
  PosixClock().Pause(30);
  EXPECT_GE(PosixClock().Ticks() - start, 25) << "a pause of 30 ms";
  PosixClock().Pause(0);
  PosixClock().Pause(-5);
}

void Ignore(int) {}

// A signal that arrives during a pause ends it: a break need not wait it out.
TEST(PosixClockTest, SignalEndsAPause) {
  struct sigaction action {};
  action.sa_handler = Ignore;
  sigemptyset(&action.sa_mask);
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  const pthread_t waiter = pthread_self();
  std::thread signaller([waiter] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(waiter, SIGUSR1);
  });
  const int64_t start = PosixClock().Ticks();
  PosixClock().Pause(20000);
  const int64_t waited = PosixClock().Ticks() - start;
  signaller.join();
  sigaction(SIGUSR1, &saved, nullptr);
  EXPECT_LT(waited, 15000) << "the pause ran to its end";
}

}  // namespace
}  // namespace platform
