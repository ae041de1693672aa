#include "packetcheck/session_log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "platform/testing/recording_console.h"
#include "testkit/temp_dir.h"

namespace packetcheck {
namespace {

using platform::testing::DosCall;

// A log that is not there and cannot be made (a read-only folder) says why it
// could not be made, not that it is missing.
TEST(SessionLogTest, LogThatCannotBeMadeGivesTheReasonOfTheCreate) {
  testkit::TempDir dir;
  platform::testing::FakeDosServices dos;
  dos.Fail(DosCall::kCreateNew, platform::dos_error::kAccessDenied);
  platform::testing::RecordingConsole console;
  const platform::ScopedServices services({.dos = &dos});
  Progress progress(console, false);
  SessionLog log = SessionLog::OpenForRun(dir.Join("MERVA.LOG"), {}, progress);
  EXPECT_EQ(log.Problem(), "MERVA.LOG: cannot be opened (access denied); this run's record is lost");
}

}  // namespace
}  // namespace packetcheck
