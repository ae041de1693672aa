// What became of the packets of one run, counted: the log's totals, the
// summary line shown after the run, and what a person must look at. Pure: no I/O.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "packetcheck/disposal.h"
#include "packetcheck/process_qwk.h"

namespace packetcheck {

class RunCounts {
 public:
  void Add(const PacketResult& result);

  long processed() const { return processed_; }
  long accepted() const { return passed_; }
  long rejected() const { return removed_ + not_removed_ + kept_for_a_person_; }
  long untested() const { return processed_ - accepted() - rejected(); }

  // The counts in words, those of 0 left out: "12 packets: 9 OK, 1 deleted,
  // 1 kept for a person, 1 not tested (still arriving)". What became of failed
  // packets is said as `disposal` has it ("moved", "would be deleted").
  std::string Summary(const Disposal& disposal) const;

  // What of the counts needs a person, for the line on standard error; empty
  // when nothing: "2 packets left untested: encrypted; 1 packet failed but
  // could not be deleted".
  std::string Problems(const Disposal& disposal) const;

 private:
  using ByReason = std::vector<std::pair<std::string, long>>;
  static void Count(ByReason& counts, const std::string& reason);

  long processed_ = 0;
  long passed_ = 0;
  long removed_ = 0;            // failed, and deleted or moved (in a dry run: would be)
  long not_removed_ = 0;        // failed, but neither deleted nor moved
  long kept_for_a_person_ = 0;  // failed, but the mail may be inside
  ByReason untested_;           // every untested packet, by reason, in the order met
  ByReason untested_for_a_person_;
};

}  // namespace packetcheck
