#include "packetcheck/session_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "filelib/file_handles.h"
#include "platform/dos_errors.h"
#include "platform/services.h"
#include "platform/testing/fake_dos_services.h"
#include "platform/testing/fixed_clock.h"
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
  platform::testing::FixedClock clock(platform::testing::Moment{{2026, 1, 2}, {3, 4, 5}});
  const platform::ScopedServices file_library({.dos = &dos});
  Progress progress(console, false);
  SessionLog log = SessionLog::OpenForRun(dir.Join("MERVA.LOG"), {}, progress, clock);
  EXPECT_EQ(log.Problem(), "MERVA.LOG: cannot be opened (access denied); this run's record is lost");
}

// The log owns its handle: whichever way the log goes, the handle is closed
// exactly once, and what was written stays written.
TEST(SessionLogTest, HandleIsClosedOnceWhicheverWayTheLogGoes) {
  const struct {
    const char* way;
    std::function<void(SessionLog&)> then;
  } ways[] = {
      {"left unclosed", [](SessionLog&) {}},
      {"closed, then gone", [](SessionLog& log) { log.Close(); }},
      {"moved to another log, which goes first", [](SessionLog& log) { SessionLog taker = std::move(log); }},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    testkit::TempDir dir;
    platform::testing::FakeDosServices dos;
    const platform::ScopedServices file_library({.dos = &dos});
    {
      SessionLog log(filelib::FCREATE(dir.Join("MERVA.LOG").c_str()));
      log.Write("a line\r\n");
      w.then(log);
    }
    EXPECT_EQ(dos.Count(DosCall::kClose), 1);
    EXPECT_EQ(testkit::ReadFile(dir.Join("MERVA.LOG")), "a line\r\n");
  }
}

// A run that gives up waiting for another run's lock closes the log again at
// once, and only once.
TEST(SessionLogTest, LogGivenUpOnIsClosedOnce) {
  testkit::TempDir dir;
  const std::string name = dir.Write("MERVA.LOG", "earlier\r\n");
  platform::DosServices& host = platform::PosixDos();
  const int16_t holder = static_cast<int16_t>(host.Open(name, 2).value);
  ASSERT_TRUE(host.Lock(holder).ok());
  platform::testing::FakeDosServices dos;
  platform::testing::RecordingConsole console;
  platform::testing::FixedClock clock(platform::testing::Moment{{2026, 1, 2}, {3, 4, 5}});
  const platform::ScopedServices file_library({.dos = &dos});
  Progress progress(console, false);
  {
    SessionLog log = SessionLog::OpenForRun(name, {.limit_seconds = 0}, progress, clock);
    EXPECT_TRUE(log.GaveUpWaiting());
    // At once: the log was there already, so its open is the one handle.
    EXPECT_EQ(dos.Count(DosCall::kClose), 1);
  }
  EXPECT_EQ(dos.Count(DosCall::kClose), 1);
  host.Close(holder);
}

}  // namespace
}  // namespace packetcheck
