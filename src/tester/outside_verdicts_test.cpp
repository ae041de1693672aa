/*
 * Table-driven checks of OutsideReport. Each case gives the lines one tester printed, its exit
 * status, and the verdict expected: outcome, exit code and, for some, the exact reason. A second
 * test feeds zipinfo listing lines to ListingShowsEncryption, both ones with the fifth column in
 * capitals and ones that do not have five columns at all.
 */
#include "tester/outside_verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tester {
namespace {

// One tester run. A null reason means the reason is not compared; the outcome and exit code always
// are.
struct Case {
  const char* what;
  Handoff tester;
  std::vector<std::string> lines;
  int status;
  Outcome outcome;
  int exit_code;
  const char* reason = nullptr;  // with kCannotJudge
};

// What each outside tester said, as it says it, and the verdict it makes.
TEST(OutsideVerdicts, LinesAndStatusMakeTheVerdict) {
  // The `otherwise` reason given to Judge for unzip and arj cases; the loop below uses a different
  // one for ARC.
  const char* kMethod = "method Deflate64 cannot be tested here";
  // Cases are grouped by tester. Statuses and lines follow each program's own form: unzip's
  // indented "testing:", arj's "Testing", nomarch's tab and arc's "Testing file:".
  const Case cases[] = {
      // unzip: status 1 is sound only when members were tested and none skipped.
      {"unzip: all OK", Handoff::kUnzip, {"    testing: MESSAGES.DAT             OK"}, 0, Outcome::kSound, 0},
      {"unzip: a stub in front warns",
       Handoff::kUnzip,
       {"warning [packet.zip]:  4096 extra bytes at beginning or within zipfile",
        "    testing: CONTROL.DAT              OK", "    testing: MESSAGES.DAT             OK"},
       1,
       Outcome::kSound,
       0},
      {"unzip: a member skipped",
       Handoff::kUnzip,
       {"    testing: CONTROL.DAT              OK",
        "   skipping: MESSAGES.DAT            unsupported compression method 9"},
       1,
       Outcome::kCannotJudge,
       0,
       kMethod},
      {"unzip: nothing tested", Handoff::kUnzip, {"warning:  zipfile is empty"}, 1, Outcome::kDamaged, 60},
      {"unzip: MESSAGES.DAT bad",
       Handoff::kUnzip,
       {"    testing: MESSAGES.DAT             bad CRC b9946459  (should be 4b39a4e4)",
        "    testing: 000.NDX                  OK"},
       2,
       Outcome::kDamaged,
       2},
      {"unzip: an index file bad",
       Handoff::kUnzip,
       {"    testing: qwk/Messages.Dat         OK", "    testing: 000.NDX                 ",
        "  error:  invalid compressed data to inflate"},
       2,
       Outcome::kDamaged,
       68},
      {"unzip: overlapped components",
       Handoff::kUnzip,
       {"error: invalid zip file with overlapped components"},
       12,
       Outcome::kDamaged,
       12},
      {"unzip: cannot unpack the method", Handoff::kUnzip, {}, 81, Outcome::kCannotJudge, 0, kMethod},
      {"unzip: no password fits", Handoff::kUnzip, {}, 82, Outcome::kCannotJudge, 0, "encrypted"},
      {"unzip: out of memory", Handoff::kUnzip, {}, 5, Outcome::kCannotJudge, 0, "unzip could not test it (status 5)"},
      {"unzip: ended by a signal", Handoff::kUnzip, {}, -1, Outcome::kCannotJudge, 0, "unzip could not test it"},
      // arj
      {"arj: all OK", Handoff::kArj, {"Testing CONTROL.DAT                 OK"}, 0, Outcome::kSound, 0},
      {"arj: CRC error in MESSAGES.DAT",
       Handoff::kArj,
       {"Testing CONTROL.DAT                 OK", "Testing MESSAGES.DAT                CRC error!"},
       3,
       Outcome::kDamaged,
       2},
      {"arj: CRC error in an index",
       Handoff::kArj,
       {"Testing 000.NDX                     CRC error!"},
       3,
       Outcome::kDamaged,
       68},
      {"arj: a header damaged", Handoff::kArj, {"Header CRC error!"}, 3, Outcome::kDamaged, 3},
      {"arj: cut short",
       Handoff::kArj,
       {"Testing MESSAGES.DAT", "Can't read file or unexpected end of file"},
       2,
       Outcome::kDamaged,
       51},
      {"arj: encrypted",
       Handoff::kArj,
       {"File is password encrypted, Skipped MESSAGES.DAT"},
       1,
       Outcome::kCannotJudge,
       0,
       "encrypted"},
      {"arj: not enough memory", Handoff::kArj, {"Not enough memory"}, 8, Outcome::kCannotJudge, 0, "out of memory"},
      {"arj: another fatal error",
       Handoff::kArj,
       {"Error (13): Permission denied"},
       2,
       Outcome::kCannotJudge,
       0,
       "arj could not test it (status 2)"},
      // nomarch and arc
      {"nomarch: all OK", Handoff::kArc, {"control.dat \tok", "messages.dat\tok"}, 0, Outcome::kSound, 0},
      {"nomarch: bad CRC in MESSAGES.DAT",
       Handoff::kArc,
       {"control.dat \tok", "messages.dat\ttest failed, bad CRC"},
       1,
       Outcome::kDamaged,
       2},
      {"nomarch: cut short",
       Handoff::kArc,
       {"control.dat \tok", "nomarch: error reading data (hit EOF)"},
       1,
       Outcome::kDamaged,
       51},
      {"nomarch: a method it cannot unpack",
       Handoff::kArc,
       {"messages.dat\tunsupported compression method 10"},
       1,
       Outcome::kCannotJudge,
       0,
       "packer ARC cannot be tested here"},
      {"nomarch: not an archive after all",
       Handoff::kArc,
       {"nomarch: bad first header - not a .arc file?"},
       1,
       Outcome::kDamaged,
       3},
      {"arc: all OK", Handoff::kArc, {"Testing file: CONTROL.DAT   okay", "No errors detected"}, 0, Outcome::kSound, 0},
      {"arc: CRC failure in an index",
       Handoff::kArc,
       {"Testing file: 000.NDX  WARNING: File 000.NDX fails CRC check", "One error detected"},
       2,
       Outcome::kDamaged,
       68},
      {"arc: truncated", Handoff::kArc, {"Archive truncated in file MESSAGES.DAT"}, 1, Outcome::kDamaged, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh report for each case, so flags set by one case's lines never reach the next.
    OutsideReport report(c.tester);
    for (const std::string& line : c.lines) report.Line(line);
    // With a per-tester reason, a case expecting "packer ARC cannot be tested here" shows that the
    // unsupported flag led to `otherwise`.
    const std::string otherwise = c.tester == Handoff::kArc ? "packer ARC cannot be tested here" : kMethod;
    const Verdict verdict = report.Judge(c.status, otherwise);
    // The verdict's reason is streamed on failure to show which branch of Judge was taken.
    EXPECT_EQ(verdict.outcome, c.outcome) << verdict.reason;
    EXPECT_EQ(verdict.exit_code, c.exit_code) << verdict.reason;
    if (c.reason != nullptr) {
      EXPECT_EQ(verdict.reason, c.reason);
    }
  }
}

// zipinfo's listing: the fifth column in capitals marks an encrypted member.
TEST(OutsideVerdicts, ListingShowsEncryption) {
  // The fifth column is "Bx": capital B with x, so the line is encrypted.
  EXPECT_TRUE(
      OutsideReport::ListingShowsEncryption("-rw-a--     2.0 fat     1234 Bx defN 22-Jan-01 00:00 MESSAGES.DAT"));
  EXPECT_TRUE(OutsideReport::ListingShowsEncryption("-rw-r--r--  3.0 unx      100 TX stor 26-Dec-13 05:52 A"));
  // The same form with "tx" in lower case is not encrypted.
  EXPECT_FALSE(
      OutsideReport::ListingShowsEncryption("-rw-r--r--  3.0 unx     2600 tx defN 26-Dec-13 05:52 CONTROL.DAT"));
  // Here the fifth column is "bytes,", six characters long, so the two-character check fails.
  EXPECT_FALSE(OutsideReport::ListingShowsEncryption("Zip file size: 1527 bytes, number of entries: 3"));
  // With only two columns, the walk ends before a fifth and the answer is false.
  EXPECT_FALSE(OutsideReport::ListingShowsEncryption("Archive:  packet.zip"));
}

}  // namespace
}  // namespace tester
