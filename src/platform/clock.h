// The clock: the host's local time of day and today's date (TZ is honoured),
// the host time that files' times are compared with, and short waits.
// Time and date are separate reads, as the system asks for them one after the other.
#pragma once

#include <cstdint>

namespace platform {

struct TimeOfDay {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
};

struct Date {
  int year = 0;   // full year, e.g. 2026
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

// A host time (seconds since 1970-01-01 UTC) in local time, TZ read afresh; a
// leap second shows as :59. The one conversion of host times, for the clock and
// for the directory search's times of last change.
struct LocalMoment {
  Date date;
  TimeOfDay time;
};
LocalMoment ToLocalMoment(int64_t host_seconds);

// Names the system's zone file in TZ when TZ is unset, as the C library reads
// it then: the same zone, but read once. With TZ unset the library looks at
// that file again (a stat) at every conversion of a local time, and the
// archive library converts each member's time twice. A TZ the user set is
// left alone. The host's clock does this when it is first asked for, before
// any other thread runs; the environment is only ever changed then.
void ReadLocalZoneOnce();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  virtual Date Today() = 0;
  // The host's time now, in seconds since 1970-01-01 UTC: the scale of files'
  // times of last change.
  virtual int64_t HostTime() = 0;
  // Milliseconds from some fixed point, never going back: for measuring a wait.
  virtual int64_t Ticks() = 0;
  // Waits about `milliseconds`; a signal that arrives meanwhile (a break) ends
  // the wait early.
  virtual void Pause(int milliseconds) = 0;
};

}  // namespace platform
