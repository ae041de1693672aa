/*
 * Drives Progress through one scripted run, once not quiet and once quiet, and checks the rows and
 * texts the console received.
 */
#include "packetcheck/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/recording_console.h"

namespace packetcheck {
namespace {

using platform::testing::RecordingConsole;

// Each packet's verdict completes its line on its own row; quiet, only what
// needs a person is shown, each packet's line whole with its verdict.
TEST(ProgressTest, VerdictsCompleteTheirPacketsLine) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    RecordingConsole console;
    Progress progress(console, quiet);
    progress.Line("Mervanik 1.0");
    progress.Packet("GOOD.QWK");
    progress.Verdict("OK", false);
    progress.Packet("BAD.QWK");
    progress.Verdict("failed, deleted", true);
    progress.Packet("NEW.QWK");
    progress.Verdict("not tested: still arriving", false);
    progress.Summary("3 packets: 1 OK, 1 deleted, 1 not tested (still arriving)", true);
    progress.Summary("a summary of nothing to see", false);
    if (quiet) {
      // When quiet, only BAD.QWK's line shows, whole with its verdict, because only it needs a
      // person; GOOD.QWK, NEW.QWK and the banner never appear.
      EXPECT_EQ(console.ScreenRow(1), "Processing BAD.QWK... failed, deleted");
      // The first summary needs a person, so it shows; the second does not, so row 3 stays empty.
      EXPECT_EQ(console.ScreenRow(2), "3 packets: 1 OK, 1 deleted, 1 not tested (still arriving)");
      EXPECT_EQ(console.ScreenRow(3), "");
    } else {
      EXPECT_EQ(console.ScreenRow(1), "Mervanik 1.0");
      EXPECT_EQ(console.ScreenRow(2), "Processing GOOD.QWK... OK");
      EXPECT_EQ(console.ScreenRow(3), "Processing BAD.QWK... failed, deleted");
      EXPECT_EQ(console.ScreenRow(4), "Processing NEW.QWK... not tested: still arriving");
      // Row 5 holds the first summary, and when not quiet every summary is shown, whatever
      // needs_person says.
      EXPECT_EQ(console.ScreenRow(6), "a summary of nothing to see");
      // Each verdict reaches the console through ShowText with a leading space, while the packet
      // lines arrive through ShowLine.
      EXPECT_EQ(console.Texts(), (std::vector<std::string>{" OK", " failed, deleted", " not tested: still arriving"}));
    }
  }
}

}  // namespace
}  // namespace packetcheck
