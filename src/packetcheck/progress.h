// What a run shows its operator, through the platform console's text: the
// session's lines (the banner, the early ends, the closing line), each
// packet's line completed on its own row by its verdict ("Processing A.QWK...
// OK"), and the summary of the run. Quiet, it shows only what needs a person:
// a packet's line then waits for its verdict, and is shown with it or not at
// all. The console decides how text reaches the operator (a terminal's
// screen, or plain lines on standard output).
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace packetcheck {

class Progress {
 public:
  Progress(platform::Console& console, bool quiet) : console_(console), quiet_(quiet) {}

  // A line of the session; not shown when quiet.
  void Line(std::string_view text);
  // The start of a packet's line: "Processing " + name + "...".
  void Packet(std::string_view name);
  // Completes the packet's line with its verdict ("OK", "failed, deleted").
  void Verdict(std::string_view words, bool needs_person);
  // The run's summary; quiet, shown only when it tells of something for a person.
  void Summary(std::string_view text, bool needs_person);
  // Looks at the keyboard between lines, as after a line (a break ends the run).
  void CheckBreak() { console_.CheckBreak(); }

 private:
  platform::Console& console_;
  bool quiet_;
  std::string waiting_;  // quiet: the packet's line, until its verdict
};

}  // namespace packetcheck
