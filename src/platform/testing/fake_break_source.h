// A BreakSource for tests, raised at the moment the test chooses: at once, or
// at the first question at which a condition of the test holds (a file a child
// wrote, a step a built-in reached). Like the process's own, once pending it
// stays pending. Questions come from the thread that runs the work.
#pragma once

#include <functional>
#include <utility>

#include "platform/break_source.h"

namespace platform::testing {

class FakeBreakSource : public BreakSource {
 public:
  // Pending from now on.
  void Raise() { raised_ = true; }
  // Pending from the first question at which `now` answers true; asked at each
  // question until then.
  void RaiseWhen(std::function<bool()> now) { raise_when_ = std::move(now); }

  bool Pending() const override;
  // How many times Pending() was asked.
  int Questions() const { return questions_; }

 private:
  mutable bool raised_ = false;
  mutable int questions_ = 0;
  std::function<bool()> raise_when_;
};

}  // namespace platform::testing
