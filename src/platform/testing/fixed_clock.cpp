#include "platform/testing/fixed_clock.h"

#include <stdexcept>
#include <utility>

namespace platform::testing {

FixedClock::FixedClock(const Moment& moment) : script_{moment} {}

FixedClock::FixedClock(std::vector<Moment> script) : script_(std::move(script)) {
  if (script_.empty()) throw std::invalid_argument("FixedClock needs at least one moment");
}

const Moment& FixedClock::NextMoment() {
  size_t index = static_cast<size_t>(reads_);
  ++reads_;
  return index < script_.size() ? script_[index] : script_.back();
}

TimeOfDay FixedClock::Now() {
  ++now_reads_;
  return NextMoment().time;
}

Date FixedClock::Today() {
  ++today_reads_;
  return NextMoment().date;
}

}  // namespace platform::testing
