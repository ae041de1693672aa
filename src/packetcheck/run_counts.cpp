/*
 * Tallies packet results by fate and turns the tallies into the summary line and the problems
 * text. Add raises processed_ and one counter per fate. Untested packets are counted by reason in
 * untested_, and kNotTested ones also go in untested_for_a_person_, so packets left for the next
 * run appear in Summary but not in Problems. Both texts are built with Join, which puts a
 * separator only between parts, so leaving out zero counts leaves no stray separators.
 */
#include "packetcheck/run_counts.h"

namespace packetcheck {
namespace {

// Only exactly 1 takes the singular: Packets(1) is "1 packet", while Packets(0) and Packets(2)
// take "packets".
std::string Packets(long count) { return std::to_string(count) + (count == 1 ? " packet" : " packets"); }

// Joining "2 OK" onto "" gives "2 OK", and then joining "1 deleted" with ", " gives "2 OK, 1
// deleted".
void Join(std::string& text, const std::string& part, const char* separator) {
  text += (text.empty() ? "" : separator) + part;
}

}  // namespace

// The linear search keeps the reasons in the order they were first met, and a new reason starts at
// 1.
void RunCounts::Count(ByReason& counts, const std::string& reason) {
  for (auto& [why, count] : counts) {
    if (why == reason) {
      ++count;
      return;
    }
  }
  counts.emplace_back(reason, 1);
}

void RunCounts::Add(const PacketResult& result) {
  ++processed_;
  switch (result.fate) {
    case PacketFate::kPassed: ++passed_; break;
    case PacketFate::kFailed: ++removed_; break;
    case PacketFate::kFailedKept: ++not_removed_; break;
    case PacketFate::kKeptForAPerson: ++kept_for_a_person_; break;
    case PacketFate::kNotTested:
      Count(untested_for_a_person_, result.reason);
      Count(untested_, result.reason);
      break;
    case PacketFate::kLeftForNextRun: Count(untested_, result.reason); break;
  }
}

std::string RunCounts::Summary(const Disposal& disposal) const {
  // The wording of removed packets follows disposal.folder, and "would be" follows a kKeep kind,
  // so a dry run with a folder reads "would be moved".
  const bool moving = !disposal.folder.empty();
  const bool dry = disposal.kind == Disposal::Kind::kKeep;
  std::string counts;
  if (passed_ > 0) Join(counts, std::to_string(passed_) + " OK", ", ");
  if (removed_ > 0) {
    Join(counts, std::to_string(removed_) + (dry ? " would be " : " ") + (moving ? "moved" : "deleted"), ", ");
  }
  if (not_removed_ > 0) {
    Join(counts, std::to_string(not_removed_) + " could not be " + (moving ? "moved" : "deleted"), ", ");
  }
  if (kept_for_a_person_ > 0) Join(counts, std::to_string(kept_for_a_person_) + " kept for a person", ", ");
  if (!untested_.empty()) {
    std::string reasons;
    for (const auto& [why, count] : untested_) Join(reasons, why, ", ");
    // untested() equals the sum of untested_'s counts, because every kNotTested and
    // kLeftForNextRun result adds one there.
    Join(counts, std::to_string(untested()) + " not tested (" + reasons + ")", ", ");
  }
  // With every count at 0, only the total remains: "0 packets", with no colon.
  return Packets(processed_) + (counts.empty() ? "" : ": " + counts);
}

std::string RunCounts::Problems(const Disposal& disposal) const {
  std::string text;
  // "2 packets left untested: encrypted", or with several reasons
  // "3 packets left untested: encrypted (2), too large (1)".
  if (!untested_for_a_person_.empty()) {
    long total = 0;
    std::string reasons;
    // Bracketed counts are added only when more than one reason is present, because a single
    // reason's count equals the total.
    const bool several = untested_for_a_person_.size() > 1;
    for (const auto& [why, count] : untested_for_a_person_) {
      total += count;
      Join(reasons, why + (several ? " (" + std::to_string(count) + ")" : ""), ", ");
    }
    Join(text, Packets(total) + " left untested: " + reasons, "; ");
  }
  if (not_removed_ > 0) {
    Join(text,
         Packets(not_removed_) + " failed but could not be " +
             (disposal.kind == Disposal::Kind::kMove ? "moved" : "deleted"),
         "; ");
  }
  if (kept_for_a_person_ > 0) {
    Join(text,
         Packets(kept_for_a_person_) + " failed but kept for a person: " + (kept_for_a_person_ == 1 ? "its" : "their") +
             " mail can be recovered",
         "; ");
  }
  // Empty when no part applies.
  return text;
}

}  // namespace packetcheck
