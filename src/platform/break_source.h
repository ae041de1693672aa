// Whether a break is pending: the one question that work which runs long or
// waits asks between its steps (the command runner before, while and after a
// command runs; a built-in between its reads). The process's own source is
// ProcessBreaks() (break_signals.h); tests hand in a fake that they raise when
// they choose (testing/fake_break_source.h).
#pragma once

namespace platform {

class BreakSource {
 public:
  virtual ~BreakSource() = default;
  // True once a break has come; a break is never taken back.
  virtual bool Pending() const = 0;
};

}  // namespace platform
