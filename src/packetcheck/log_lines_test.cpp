/*
 * Checks the exact bytes of the log lines. Every line ends in CR LF, and file names keep their
 * case and high bytes but have control bytes shown as "?". Totals align on their colons, and
 * session lines carry zero-padded times and two-digit years.
 */
#include "packetcheck/log_lines.h"

#include <gtest/gtest.h>

namespace packetcheck {
namespace {

TEST(LogLines, PacketLinesAreWholeCrLfLines) {
  EXPECT_EQ(PassedLine("MAIL.QWK"), "MAIL.QWK OK.\r\n");
  EXPECT_EQ(FailedLine("MAIL.QWK"), "MAIL.QWK failed integrity check.\r\n");
  EXPECT_EQ(ErrorCodeLine(3), "  Error returned by PKZip: 3\r\n");
  EXPECT_EQ(ErrorCodeLine(255), "  Error returned by PKZip: 255\r\n");
  EXPECT_EQ(DeletionLine(true), "  File has been deleted.\r\n");
  EXPECT_EQ(DeletionLine(false), "  File could not be deleted.\r\n");
  EXPECT_EQ(NotTestedLine("MAIL.QWK", reason::kTesterDidNotRun),
            "MAIL.QWK not tested: the archive tester did not run.\r\n");
  EXPECT_EQ(NotTestedLine("NEW.QWK", reason::kStillArriving), "NEW.QWK not tested: still arriving.\r\n");
  // CannotBeRead supplies only the bracketed reason; NotTestedLine still adds the name, the full
  // stop and the line end.
  EXPECT_EQ(NotTestedLine("A.QWK", reason::CannotBeRead(5)), "A.QWK not tested: cannot be read (access denied).\r\n");
  EXPECT_EQ(KeptLine(), "  File has been kept: its mail can be recovered.\r\n");
  EXPECT_EQ(PutBackLine("BAD.1.QWK"), "  File has been put back as BAD.1.QWK.\r\n");
  EXPECT_EQ(LeftAsideLine(".mervanik-aside-Ab3xQ9"), "  File has been left as .mervanik-aside-Ab3xQ9.\r\n");
  EXPECT_EQ(NoPacketsLine(), "No mail packets found - nothing for me to do!\r\n");
}

TEST(LogLines, NamesKeepTheirCaseAndHighBytesButLoseControlBytes) {
  EXPECT_EQ(PassedLine("mail.Qwk"), "mail.Qwk OK.\r\n");
  EXPECT_EQ(PassedLine("caf\xe9.qwk"), "caf\xe9.qwk OK.\r\n");
  // A name cannot end a log line early and forge another one.
  EXPECT_EQ(FailedLine("x.qwk\r\nFAKE.QWK OK.\x1b[2J\x7f"), "x.qwk??FAKE.QWK OK.?[2J? failed integrity check.\r\n");
}

TEST(LogLines, TotalsLineUpTheirColons) {
  // "Total packets processed" is 23 characters, and the second label has seven leading blanks to
  // reach 23 too, so both colons sit at index 23.
  const std::string processed = TotalLine("Total packets processed", 3);
  const std::string accepted = TotalLine("       Packets accepted", 12);
  EXPECT_EQ(processed, "Total packets processed: 3\r\n");
  EXPECT_EQ(accepted, "       Packets accepted: 12\r\n");
  EXPECT_EQ(processed.find(':'), accepted.find(':'));
}

TEST(LogLines, SessionLinesCarryPaddedTimeAndTwoDigitYear) {
  // The fields run hour, minute, second and year, month, day, as the expected texts show; the year
  // 2000 checks that "00" keeps both digits.
  const platform::TimeOfDay morning{7, 5, 9};
  const platform::Date new_year{2000, 1, 2};
  EXPECT_EQ(SessionStartedLine(morning, new_year), "*** Mervanik session started at 07:05:09 on 01/02/00\r\n");
  EXPECT_EQ(SessionEndedLine({23, 59, 59}, {2026, 12, 31}), "Mervanik session ended at 23:59:59 on 12/31/26\r\n");
  EXPECT_EQ(FormatDate({1999, 10, 30}), "10/30/99");
}

}  // namespace
}  // namespace packetcheck
