/*
 * Serves scripted moments through the Clock interface. Now and Today share one read count through
 * NextMoment, so alternating calls take successive moments, while host time and ticks are separate
 * state that reads never touch.
 */
#include "platform/testing/fixed_clock.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace platform::testing {

namespace {

int64_t RealHostTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

FixedClock::FixedClock(const Moment& moment) : script_{moment}, host_time_(RealHostTime()) {}

FixedClock::FixedClock(std::vector<Moment> script) : script_(std::move(script)), host_time_(RealHostTime()) {
  if (script_.empty()) throw std::invalid_argument("FixedClock needs at least one moment");
}

// The index is taken before the count rises, so the third read uses script_[2]; with a two-moment
// script, that read and every later one get the last moment.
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

namespace platform::testing {

// Every pause is recorded, but only a positive one moves the ticks on: Pause(-5) is listed and
// leaves Ticks unchanged.
void FixedClock::Pause(int milliseconds) {
  pauses_.push_back(milliseconds);
  if (milliseconds > 0) ticks_ += milliseconds;
}

}  // namespace platform::testing
