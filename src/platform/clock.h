// The clock: the host's local time of day and today's date (TZ is honoured).
// Time and date are separate reads, as the system asks for them one after the other.
#pragma once

namespace platform {

struct TimeOfDay {
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-59
};

struct Date {
  int year = 0;  // full year, e.g. 2026
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay Now() = 0;
  virtual Date Today() = 0;
};

}  // namespace platform
