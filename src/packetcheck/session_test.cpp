#include "packetcheck/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "packetcheck/session_log.h"
#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/fake_directory_search.h"
#include "platform/testing/fake_dos_services.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/recording_console.h"
#include "platform/testing/scripted_runner.h"
#include "testkit/temp_dir.h"

namespace packetcheck {
namespace {

using platform::testing::ConsoleOp;
using platform::testing::FixedClock;
using platform::testing::Moment;
using platform::testing::RunOutcome;
using testkit::ReadFile;

// MAIN handed `services`, with the file library bound to the same ones, as
// main does.
int MainOn(const std::string& config_dir, const RunOptions& options, const platform::Services& services) {
  const platform::ScopedServices file_library(services);
  return MAIN(config_dir, options, services);
}

// A run of MAIN in a temporary folder that is the current one, with the
// reader's SET1.QZ in reader/, the packets in qwk/, a clock that starts at
// 23:59:58 on 12/31/26 and moves one day on, and a tester that fails every
// packet with "BAD" in its name and cannot run for one with "LOST". Files and
// folders are the host's.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest()
      : clock_({Moment{{2026, 12, 31}, {23, 59, 58}}, Moment{{2026, 12, 31}, {23, 59, 58}},
                Moment{{2027, 1, 1}, {0, 0, 3}}, Moment{{2027, 1, 1}, {0, 0, 3}}}),
        runner_([](const platform::Command& command) {
          const std::string& path = command.words.at(2);
          if (path.find("LOST") != std::string::npos) return RunOutcome::NotRun();
          return RunOutcome::Exited(path.find("BAD") != std::string::npos ? 3 : 0);
        }) {
    dir_.MakeDir("qwk");
    dir_.Write("reader/SET1.QZ", "LOMBRAY settings\r\n" + dir_.Join("qwk/") + "\r\n");
  }

  // Packets are judged however recently they changed, unless the test says otherwise.
  int Run(RunOptions options = {.min_age_seconds = 0}) { return RunOn(services_, options); }
  int RunOn(const platform::Services& services, RunOptions options = {.min_age_seconds = 0}) {
    return MainOn(dir_.Join("reader"), options, services);
  }
  std::string Log() const { return ReadFile(dir_.Join("MERVA.LOG")); }

  testkit::TempDir dir_;
  platform::testing::CurrentDirGuard in_dir_{dir_.path()};
  platform::testing::RecordingConsole console_;
  FixedClock clock_;
  platform::testing::ScriptedRunner runner_;
  const platform::Services services_{.dos = &platform::PosixDos(),
                                     .directory = &platform::PosixDirectorySearch(),
                                     .console = &console_,
                                     .clock = &clock_,
                                     .runner = &runner_};
};

TEST_F(SessionTest, RecordAcrossMidnightCarriesEachMomentOnItsLine) {
  dir_.Write("qwk/GOOD.QWK", "x");
  dir_.Write("qwk/BAD.QWK", "x");
  EXPECT_EQ(Run(), 0);
  const std::string log = Log();
  const bool good_first = log.find("GOOD") < log.find("BAD");
  const std::string good = "GOOD.QWK OK.\r\n";
  const std::string bad =
      "BAD.QWK failed integrity check.\r\n  Error returned by PKZip: 3\r\n  File has been deleted.\r\n";
  EXPECT_EQ(log, "*** Mervanik session started at 23:59:58 on 12/31/26\r\n" + (good_first ? good + bad : bad + good) +
                     "Total packets processed: 2\r\n"
                     "       Packets accepted: 1\r\n"
                     "       Packets rejected: 1\r\n"
                     "Mervanik session ended at 00:00:03 on 01/01/27\r\n");
  EXPECT_EQ(clock_.NowReads(), 2);
  EXPECT_EQ(clock_.TodayReads(), 2);
}

// The tester is told of every packet's test before the first one, in the
// order the run takes them, with the very words each test then runs with.
TEST_F(SessionTest, EveryTestIsExpectedInTheOrderOfTheRun) {
  for (const char* name : {"A.QWK", "BAD.QWK", "C.QWK"}) dir_.Write(std::string("qwk/") + name, "x");
  runner_.SetAnswer([this](const platform::Command&) {
    EXPECT_EQ(runner_.expected().size(), 3u) << "a test ran before every test was expected";
    return RunOutcome::Exited(0);
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(runner_.commands().size(), 3u);
  ASSERT_EQ(runner_.expected().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runner_.expected()[i].words, runner_.commands()[i].words);
    EXPECT_EQ(runner_.expected()[i].output_to_null, runner_.commands()[i].output_to_null);
  }
}

TEST_F(SessionTest, UntestedPacketsGetTheirOwnCount) {
  dir_.Write("qwk/LOST.QWK", "x");
  EXPECT_EQ(Run(), kStatusNeedsAPerson);
  EXPECT_NE(Log().find("LOST.QWK not tested: the archive tester did not run.\r\n"
                       "Total packets processed: 1\r\n"
                       "       Packets accepted: 0\r\n"
                       "       Packets rejected: 0\r\n"
                       "       Packets untested: 1\r\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(testkit::FileExists(dir_.Join("qwk/LOST.QWK")));
}

TEST_F(SessionTest, ConsoleShowsBannerPacketsAndClosingLinesOnTheirRows) {
  dir_.Write("qwk/ONE.QWK", "x");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(console_.ScreenRow(2), "Mervanik 1.0");
  EXPECT_EQ(console_.ScreenRow(3), kPurposeLine);
  EXPECT_EQ(console_.ScreenRow(4), "");
  EXPECT_EQ(console_.ScreenRow(5), "Processing ONE.QWK... OK");
  EXPECT_EQ(console_.ScreenRow(6), "");
  EXPECT_EQ(console_.ScreenRow(7), "Mervanik processing completed.");
  EXPECT_EQ(console_.ScreenRow(8), "1 packet: 1 OK");
  EXPECT_TRUE(console_.CursorVisible());
  EXPECT_EQ(console_.Events().front().op, ConsoleOp::kClear);
}

TEST_F(SessionTest, EmptyPacketFolderLogsNothingToDo) {
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(std::regex_match(Log(), std::regex("\\*\\*\\* Mervanik session started at 23:59:58 on 12/31/26\r\n"
                                                 "No mail packets found - nothing for me to do!\r\n"
                                                 "Total packets processed: 0\r\n"
                                                 "       Packets accepted: 0\r\n"
                                                 "       Packets rejected: 0\r\n"
                                                 "Mervanik session ended at .*\r\n")))
      << Log();
  EXPECT_EQ(console_.ScreenRow(5), "");
  EXPECT_EQ(console_.ScreenRow(6), "Mervanik processing completed.");
  EXPECT_EQ(console_.ScreenRow(7), "0 packets");
}

// Packets still arriving are left for the next run: counted as untested, but
// nothing for a person to do.
TEST_F(SessionTest, PacketStillArrivingNeedsNoPerson) {
  dir_.Write("qwk/NEW.QWK", "x");
  EXPECT_EQ(Run({}), kStatusDone);
  EXPECT_NE(Log().find("NEW.QWK not tested: still arriving.\r\n"
                       "Total packets processed: 1\r\n"
                       "       Packets accepted: 0\r\n"
                       "       Packets rejected: 0\r\n"
                       "       Packets untested: 1\r\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(runner_.commands().empty());
}

// A file that an earlier run left renamed aside is never deleted: every run,
// dry or not, says it needs a person.
TEST_F(SessionTest, FileLeftAsideByAnEarlierRunNeedsAPerson) {
  const std::string aside = dir_.Write("qwk/.mervanik-aside-Zq81mPt0Xa", "a packet");
  dir_.Write("qwk/GOOD.QWK", "x");
  EXPECT_EQ(Run(), kStatusNeedsAPerson);
  EXPECT_EQ(Run({.dry_run = true, .min_age_seconds = 0}), kStatusNeedsAPerson);
  EXPECT_EQ(ReadFile(aside), "a packet");
  EXPECT_NE(Log().find("GOOD.QWK OK.\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("aside"), std::string::npos) << Log();
}

// A folder that cannot be listed is not an empty folder: the run says so and
// ends having checked nothing, the log untouched.
TEST_F(SessionTest, FolderThatCannotBeListedEndsTheRun) {
  dir_.Write("qwk/BAD.QWK", "x");
  dir_.Write("MERVA.LOG", "earlier\r\n");
  platform::testing::FakeDirectorySearch search;
  search.Fail(platform::testing::DirCall::kList);
  platform::Services failing = services_;
  failing.directory = &search;
  EXPECT_EQ(RunOn(failing), kStatusNothingChecked);
  std::string packet_dir = dir_.Join("qwk/");
  std::replace(packet_dir.begin(), packet_dir.end(), '/', '\\');
  EXPECT_EQ(console_.ScreenRow(4), "Directory " + packet_dir + " cannot be read");
  EXPECT_EQ(Log(), "earlier\r\n");
  EXPECT_TRUE(runner_.commands().empty());
}

// While another run holds the log, the run says so and waits; it gives up at
// the end of its wait having written nothing, and goes on when the log is free.
TEST_F(SessionTest, WaitForAnotherRunsLogIsShownAndBounded) {
  dir_.Write("qwk/GOOD.QWK", "x");
  dir_.Write("MERVA.LOG", "earlier\r\n");
  platform::DosServices& dos = platform::PosixDos();
  int16_t holder = static_cast<int16_t>(dos.Open(dir_.Join("MERVA.LOG"), 2).value);
  ASSERT_TRUE(dos.Lock(holder).ok());

  EXPECT_EQ(Run({.min_age_seconds = 0, .wait_seconds = 5}), kStatusNothingChecked);
  EXPECT_EQ(Log(), "earlier\r\n");
  EXPECT_EQ(console_.ScreenRow(4), kWaitingLine);
  EXPECT_EQ(console_.ScreenRow(5), "Another run is still using MERVA.LOG");
  EXPECT_GE(clock_.Ticks(), 5000);
  EXPECT_LE(clock_.Ticks(), 5500);
  EXPECT_TRUE(runner_.commands().empty());

  // The other run ends during the wait.
  platform::testing::FakeDosServices watched;
  int locks = 0;
  watched.BeforeEachCall([&](platform::testing::DosCall call, int) {
    if (call == platform::testing::DosCall::kLock && ++locks == 3) dos.Close(holder);
  });
  platform::Services watching = services_;
  watching.dos = &watched;
  EXPECT_EQ(RunOn(watching, {.min_age_seconds = 0, .wait_seconds = 5}), kStatusDone);
  EXPECT_NE(Log().find("GOOD.QWK OK.\r\n"), std::string::npos) << Log();
  EXPECT_EQ(watched.Count(platform::testing::DosCall::kLock), 3);
}

// The early ends show their message on row 4, leave the cursor hidden for the
// process's end to restore, neither create nor touch the log, and say that
// nothing was checked.
TEST_F(SessionTest, EarlyEndsShowTheirMessageAndLeaveNoLog) {
  struct Case {
    const char* set1;  // nullptr: no SET1.QZ at all
    bool unreadable;   // every open of it is refused
    std::string message;
  };
  const std::vector<Case> cases = {
      {nullptr, false, "Unable to locate LOMBRAY configuration file"},
      {"x\r\nqwk/\r\n", true, "Unable to read LOMBRAY configuration file"},
      {"x\r\nnowhere/\r\n", false, "Directory nowhere\\ does not exist"},
      {"only one line\r\n", false, "Directory  does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    testkit::TempDir dir;
    platform::testing::CurrentDirGuard in_dir(dir.path());
    platform::testing::RecordingConsole console;
    platform::testing::FakeDosServices dos;
    if (c.unreadable) dos.Fail(platform::testing::DosCall::kOpen, platform::dos_error::kAccessDenied);
    platform::Services services = services_;
    services.dos = &dos;
    services.console = &console;
    if (c.set1) dir.Write("SET1.QZ", c.set1);
    EXPECT_EQ(MainOn("", {}, services), kStatusNothingChecked);
    EXPECT_EQ(console.ScreenRow(4), c.message);
    EXPECT_FALSE(console.CursorVisible());
    EXPECT_FALSE(testkit::FileExists(dir.Join("MERVA.LOG")));
  }
}

// SET1.QZ is only read: where opening it for reading and writing is refused
// (a read-only file or file system, a file the user may only read), it is
// opened for reading and the run is the same. Any other failure, or a refusal
// of reading too, ends the run with the reason of the last attempt.
TEST_F(SessionTest, ConfigurationRefusedForWritingIsRead) {
  namespace dos_error = platform::dos_error;
  const struct {
    uint16_t code;
    int refusals;  // opens that fail with `code`, from the first
    int status;
    int opens_of_set1;
  } cases[] = {
      {dos_error::kAccessDenied, 1, kStatusDone, 2},
      {dos_error::kWriteProtected, 1, kStatusDone, 2},
      {dos_error::kAccessDenied, 2, kStatusNothingChecked, 2},
      {dos_error::kWriteProtected, 2, kStatusNothingChecked, 2},
      {dos_error::kSharingViolation, 1, kStatusNothingChecked, 1},
      {dos_error::kTooManyOpenFiles, 1, kStatusNothingChecked, 1},
  };
  dir_.Write("qwk/GOOD.QWK", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code) + ", refused " + std::to_string(c.refusals) + " times");
    platform::testing::FakeDosServices dos;
    dos.Fail(platform::testing::DosCall::kOpen, c.code, c.refusals);
    platform::Services services = services_;
    services.dos = &dos;
    std::remove(dir_.Join("MERVA.LOG").c_str());
    EXPECT_EQ(RunOn(services), c.status);
    if (c.status == kStatusDone) {
      EXPECT_NE(Log().find("GOOD.QWK OK.\r\n"), std::string::npos) << Log();
      // Then the log's own open: SET1.QZ was opened twice before it.
      EXPECT_EQ(dos.Count(platform::testing::DosCall::kOpen), c.opens_of_set1 + 1);
    } else {
      EXPECT_EQ(console_.ScreenRow(4), "Unable to read LOMBRAY configuration file");
      EXPECT_FALSE(testkit::FileExists(dir_.Join("MERVA.LOG")));
      EXPECT_EQ(dos.Count(platform::testing::DosCall::kOpen), c.opens_of_set1);
    }
  }
}

}  // namespace
}  // namespace packetcheck
