/*
 * Checks the totals of RunCounts, its summary under deleting, moving and dry disposals, and which
 * fates and reasons reach the problems text.
 */
#include "packetcheck/run_counts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace packetcheck {
namespace {

// The results are added in list order, so the reasons appear in the order listed.
RunCounts CountsOf(const std::vector<PacketResult>& results) {
  RunCounts counts;
  for (const PacketResult& result : results) counts.Add(result);
  return counts;
}

TEST(RunCountsTest, SummaryLeavesOutZeroCountsAndNamesWhatBecameOfFailedPackets) {
  const RunCounts mixed = CountsOf({{PacketFate::kPassed},
                                    {PacketFate::kPassed},
                                    {PacketFate::kFailed},
                                    {PacketFate::kKeptForAPerson},
                                    {PacketFate::kLeftForNextRun, "still arriving"},
                                    {PacketFate::kNotTested, "encrypted"},
                                    {PacketFate::kLeftForNextRun, "still arriving"}});
  EXPECT_EQ(mixed.processed(), 7);
  EXPECT_EQ(mixed.accepted(), 2);
  // Rejected counts the failed packet and the one kept for a person, and untested counts the two
  // left for the next run plus the encrypted one.
  EXPECT_EQ(mixed.rejected(), 2);
  EXPECT_EQ(mixed.untested(), 3);
  // A default Disposal reads as deleting.
  const Disposal deleting;
  const Disposal moving{Disposal::Kind::kMove, "/srv/bad"};
  const Disposal dry{Disposal::Kind::kKeep, ""};
  // "still arriving" is named once although two packets had it, and it comes before "encrypted"
  // because it was met first.
  EXPECT_EQ(mixed.Summary(deleting),
            "7 packets: 2 OK, 1 deleted, 1 kept for a person, 3 not tested (still arriving, encrypted)");
  EXPECT_EQ(mixed.Summary(moving),
            "7 packets: 2 OK, 1 moved, 1 kept for a person, 3 not tested (still arriving, encrypted)");
  // Only the removed packet takes "would be"; the packet that could not be deleted is worded the
  // same in a dry run.
  EXPECT_EQ(CountsOf({{PacketFate::kFailed}, {PacketFate::kFailedKept}}).Summary(dry),
            "2 packets: 1 would be deleted, 1 could not be deleted");
  EXPECT_EQ(CountsOf({{PacketFate::kPassed}}).Summary(deleting), "1 packet: 1 OK");
  // With no results, only the total is shown.
  EXPECT_EQ(CountsOf({}).Summary(deleting), "0 packets");
}

// Only what a person must look at: packets left for the next run are not.
TEST(RunCountsTest, ProblemsNameTheReasonsThatNeedAPerson) {
  // Passed, deleted and left-for-next-run packets need no person, so the text is empty.
  EXPECT_EQ(CountsOf({{PacketFate::kPassed}, {PacketFate::kFailed}, {PacketFate::kLeftForNextRun, "still arriving"}})
                .Problems({}),
            "");
  // A single reason gets no bracketed count.
  EXPECT_EQ(CountsOf({{PacketFate::kNotTested, "encrypted"}, {PacketFate::kNotTested, "encrypted"}}).Problems({}),
            "2 packets left untested: encrypted");
  const Disposal moving{Disposal::Kind::kMove, "Q"};
  // Several reasons get their counts in the order first met, the parts are joined by "; ", and a
  // count of 2 takes "their".
  EXPECT_EQ(CountsOf({{PacketFate::kNotTested, "encrypted"},
                      {PacketFate::kNotTested, "too large"},
                      {PacketFate::kNotTested, "encrypted"},
                      {PacketFate::kFailedKept},
                      {PacketFate::kKeptForAPerson},
                      {PacketFate::kKeptForAPerson}})
                .Problems(moving),
            "3 packets left untested: encrypted (2), too large (1); 1 packet failed but could not be moved; "
            "2 packets failed but kept for a person: their mail can be recovered");
}

}  // namespace
}  // namespace packetcheck
