// A Clock for tests that answers from a script of moments. Every read, Now()
// or Today(), takes the next moment of the script, so a test can make a run
// cross midnight between two reads; after the last moment, that one repeats.
#pragma once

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

  // Reads made so far, of both kinds together and of each kind.
  int Reads() const { return reads_; }
  int NowReads() const { return now_reads_; }
  int TodayReads() const { return today_reads_; }

 private:
  const Moment& NextMoment();

  std::vector<Moment> script_;
  int reads_ = 0;
  int now_reads_ = 0;
  int today_reads_ = 0;
};

}  // namespace platform::testing
