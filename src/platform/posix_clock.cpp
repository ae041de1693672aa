// The host's clock: each read takes the current time and converts it to local
// time, with the TZ variable read afresh so that a change of it takes effect.
// Ticks come from the monotonic clock. Also the one conversion of host times
// to local dates and times.
#include <stdlib.h>
#include <time.h>

#include "platform/clock.h"
#include "platform/services.h"

namespace platform {

LocalMoment ToLocalMoment(int64_t host_seconds) {
  const time_t moment = static_cast<time_t>(host_seconds);
  tzset();
  struct tm local {};
  if (localtime_r(&moment, &local) == nullptr) {
    // Only a time beyond the host's range gets here; answer the epoch's first moment.
    local = tm{};
    local.tm_year = 70;
    local.tm_mday = 1;
  }
  return {{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
          {local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec}};
}

void ReadLocalZoneOnce() {
  // The C library's zone when TZ is unset, written as TZ names a zone file.
  if (getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
}

namespace {

class PosixClockImpl : public Clock {
 public:
  PosixClockImpl() { ReadLocalZoneOnce(); }
  TimeOfDay Now() override { return ToLocalMoment(time(nullptr)).time; }
  Date Today() override { return ToLocalMoment(time(nullptr)).date; }
  int64_t HostTime() override { return static_cast<int64_t>(time(nullptr)); }

  int64_t Ticks() override {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
  }

  // nanosleep is never restarted after a signal handler, so a break cuts the wait short.
  void Pause(int milliseconds) override {
    if (milliseconds <= 0) return;
    const struct timespec wait = {milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1'000'000};
    nanosleep(&wait, nullptr);
  }
};

}  // namespace

Clock& PosixClock() {
  static PosixClockImpl clock;
  return clock;
}

Clock& TheClock() {
  if (Clock* installed = InstalledServices().clock) return *installed;
  FallBackToPosix("clock");
  return PosixClock();
}

}  // namespace platform
