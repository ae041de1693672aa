/*
 * Counts each question and latches the test's condition the first time it holds.
 */
#include "platform/testing/fake_break_source.h"

namespace platform::testing {

bool FakeBreakSource::Pending() const {
  ++questions_;
  if (!raised_ && raise_when_ && raise_when_()) raised_ = true;
  return raised_;
}

}  // namespace platform::testing
