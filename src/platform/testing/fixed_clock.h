// A Clock for tests that answers from a script of moments. Every read, Now()
// or Today(), takes the next moment of the script, so a test can make a run
// cross midnight between two reads; after the last moment, that one repeats.
// Its waits take no time: they only move its ticks on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace platform::testing {

struct Moment {
  Date date;
  TimeOfDay time;
};

class FixedClock : public Clock {
 public:
  // A clock that always answers this one moment.
  explicit FixedClock(const Moment& moment);
  // A clock that answers the moments in order; the script must not be empty.
  explicit FixedClock(std::vector<Moment> script);

  TimeOfDay Now() override;
  Date Today() override;
  // The host time set by SetHostTime; at first the real host time when the
  // clock was made. Reads of it are not reads of the script.
  int64_t HostTime() override { return host_time_; }
  void SetHostTime(int64_t seconds) { host_time_ = seconds; }
  // Ticks go forward only by the pauses asked for, which return at once.
  int64_t Ticks() override { return ticks_; }
  void Pause(int milliseconds) override;
  // The pauses asked for, in order.
  const std::vector<int>& Pauses() const { return pauses_; }

  // Reads made so far, of both kinds together and of each kind.
  int Reads() const { return reads_; }
  int NowReads() const { return now_reads_; }
  int TodayReads() const { return today_reads_; }

 private:
  const Moment& NextMoment();

  std::vector<Moment> script_;
  int64_t host_time_;
  int64_t ticks_ = 0;
  std::vector<int> pauses_;
  int reads_ = 0;
  int now_reads_ = 0;
  int today_reads_ = 0;
};

}  // namespace platform::testing
