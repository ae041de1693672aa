/*
 * Sends session lines, packet lines and summaries to the console; when quiet, each packet's line
 * waits in waiting_ until Verdict decides whether it is shown.
 */
#include "packetcheck/progress.h"

namespace packetcheck {

void Progress::Line(std::string_view text) {
  if (!quiet_) console_.ShowLine(text);
}

void Progress::Packet(std::string_view name) {
  const std::string line = "Processing " + std::string(name) + "...";
  if (quiet_) {
    waiting_ = line;
    return;
  }
  console_.ShowLine(line);
}

void Progress::Verdict(std::string_view words, bool needs_person) {
  const std::string tail = " " + std::string(words);
  if (!quiet_) {
    // Not quiet, the verdict is appended to the row that Packet's ShowLine began.
    console_.ShowText(tail);
  } else if (needs_person) {
    console_.ShowLine(waiting_ + tail);
  }
  // The line is cleared in every case, so a line that was not shown never joins a later verdict.
  waiting_.clear();
}

void Progress::Summary(std::string_view text, bool needs_person) {
  if (!quiet_ || needs_person) console_.ShowLine(text);
}

}  // namespace packetcheck
