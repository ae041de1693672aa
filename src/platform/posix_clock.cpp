// The host's clock: each read takes the current time and converts it to local
// time, with the TZ variable read afresh so that a change of it takes effect.
#include <time.h>

#include "platform/clock.h"
#include "platform/services.h"

namespace platform {

namespace {

struct tm LocalNow() {
  time_t now = time(nullptr);
  tzset();
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) {
    // Only a time beyond the host's range gets here; answer the epoch's first moment.
    local = tm{};
    local.tm_year = 70;
    local.tm_mday = 1;
  }
  return local;
}

class PosixClockImpl : public Clock {
 public:
  TimeOfDay Now() override {
    struct tm local = LocalNow();
    // A leap second shows as :59, keeping the documented range.
    return {local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec};
  }

  Date Today() override {
    struct tm local = LocalNow();
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
};

}  // namespace

Clock& PosixClock() {
  static PosixClockImpl clock;
  return clock;
}

Clock& TheClock() {
  Clock* installed = InstalledServices().clock;
  return installed ? *installed : PosixClock();
}

}  // namespace platform
