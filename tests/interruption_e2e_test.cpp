// The built mervanik ended from outside in the middle of its work: killed
// outright (SIGKILL) without a terminal, as a crash or an impatient cron would,
// and cancelled by SIGINT, SIGTERM or SIGHUP under a terminal. The moments come from a
// fixed seed, spread over the time a whole run takes. However a run ends, no
// packet that the tester finds sound is missing, a packet logged as failed is
// gone, and the log is a sequence of whole session-record lines; under a
// terminal the cursor is visible and the terminal modes are those of the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mervanik_version.h"
#include "support/launch.h"
#include "support/plain_run.h"
#include "support/pty_session.h"
#include "testkit/log_grammar.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ExitStatus;
using platform::testing::Launch;
using platform::testing::PtyOptions;
using platform::testing::PtySession;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Fails packets with "BAD" in their name with exit code 3; the "SLOW" ones
// take a little longer, so that some moments fall inside a test.
constexpr const char* kTester = R"(#!/bin/sh
case $2 in *SLOW*) sleep 0.02 ;; esac
case $2 in *BAD*) exit 3 ;; esac
exit 0
)";

constexpr int kPackets = 40;
constexpr unsigned kSeed = 0x4d455256;  // fixed: every run of the test ends its rounds at the same moments
constexpr milliseconds kRunTimeout{30000};

// Why `log` is not a sequence of whole session-record lines, or "" when it is.
// Records begin with their start line, and a packet's lines agree with the
// tester's verdict on it.
std::string RecordLinesProblem(const std::string& log) {
  static const testkit::LogGrammar kGrammar(
      {.untested_reasons = "the archive tester did not run|the run was interrupted",
       .moved_or_put_back = false,
       .lines_in_records = true});
  return kGrammar.Problem(log);
}

// The names of the packets logged as failed in `log`.
std::vector<std::string> FailedNames(const std::string& log) {
  static const std::regex kFailed("([^\r\n]+) failed integrity check\\.\r\n");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), kFailed); it != std::sregex_iterator(); ++it) {
    names.push_back((*it)[1]);
  }
  return names;
}

// Waits up to `timeout` for the child to end; kills it at the deadline.
ExitStatus WaitBounded(pid_t pid, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int wait_status = 0;
  for (;;) {
    const pid_t waited = waitpid(pid, &wait_status, WNOHANG);
    if (waited == pid) return platform::testing::StatusFromWait(wait_status);
    if (waited < 0 && errno != EINTR) return {};
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {}
      ExitStatus status;
      status.timed_out = true;
      return status;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
}

class InterruptionE2eTest : public ::testing::Test {
 protected:
  InterruptionE2eTest() {
    fs::permissions(dir_.Write("bin/pkunzip", kTester), fs::perms::owner_all);
    dir_.MakeDir("run");
    dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
    for (int i = 0; i < kPackets; ++i) {
      const bool damaged = i % 3 == 1;
      const bool lower_case = i % 5 == 0;
      std::string name = (lower_case ? "m" : "P") + std::to_string(100 + i).substr(1);
      if (i % 7 == 0) name += "SLOW";
      if (damaged) name += "BAD";
      name += lower_case ? ".qwk" : ".QWK";
      (damaged ? damaged_ : sound_).push_back(name);
    }
    for (const std::string& name : sound_) dir_.Write("qwk/" + name, "sound packet " + name);
    RestorePackets();
  }

  // Puts back the damaged packets that an earlier run deleted.
  void RestorePackets() const {
    for (const std::string& name : damaged_) dir_.Write("qwk/" + name, "damaged packet " + name);
  }

  Launch Mervanik() const {
    // The packets were made just now: judged at once rather than left as still arriving.
    return Launch{MERVANIK_BINARY,
                  {"--min-age", "0", dir_.Join("reader")},
                  {"PATH=" + dir_.Join("bin") + ":/usr/bin:/bin", "MERVANIK_TESTER=pkunzip"},
                  dir_.Join("run")};
  }

  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  // What every ended run must leave: `appended` is what this run added to the log.
  void ExpectNothingLost(const std::string& appended, const std::string& what) const {
    for (const std::string& name : sound_) {
      EXPECT_TRUE(FileExists(dir_.Join("qwk/" + name))) << what << ": the sound packet " << name << " is gone";
    }
    const std::string log = Log();
    EXPECT_EQ(RecordLinesProblem(log), "") << what << ":\n" << log;
    // A failed packet is deleted before its lines are written.
    for (const std::string& name : FailedNames(appended)) {
      EXPECT_FALSE(FileExists(dir_.Join("qwk/" + name)))
          << what << ": " << name << " is logged as failed but still there";
    }
  }

  // A moment within a whole run, from the seeded sequence.
  milliseconds NextMoment(milliseconds whole_run) {
    std::uniform_int_distribution<long> pick(0, std::max<long>(1, whole_run.count()));
    return milliseconds(pick(random_));
  }

  TempDir dir_;
  std::vector<std::string> sound_;
  std::vector<std::string> damaged_;
  std::mt19937 random_{kSeed};
};

// Started with no terminal and standard output to nowhere, in a process group
// of its own so that a tester it leaves behind can be ended with it.
pid_t StartWithoutTerminal(const Launch& launch) {
  const platform::testing::ChildImage image(launch, {});
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
    image.Exec();
  }
  return pid;
}

TEST_F(InterruptionE2eTest, KilledOutrightLosesNoSoundPacketAndNoLogLine) {
  const auto started = Clock::now();
  const platform::testing::PlainRun whole = platform::testing::RunWithoutTerminal(Mervanik(), kRunTimeout);
  const auto whole_run = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
  ASSERT_TRUE(whole.status.ExitedWith(0)) << whole.status.ToString() << whole.err;
  ExpectNothingLost(Log(), "whole run");
  for (const std::string& name : damaged_) EXPECT_FALSE(FileExists(dir_.Join("qwk/" + name))) << name;

  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    RestorePackets();
    const size_t log_size = Log().size();
    const milliseconds moment = NextMoment(whole_run);
    const std::string what =
        "round " + std::to_string(round) + ", SIGKILL after " + std::to_string(moment.count()) + " ms";
    const pid_t pid = StartWithoutTerminal(Mervanik());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(moment);
    kill(pid, SIGKILL);
    const ExitStatus status = WaitBounded(pid, kRunTimeout);
    kill(-pid, SIGKILL);  // a tester still running in the killed run's group
    EXPECT_TRUE(status.KilledBy(SIGKILL) || status.ExitedWith(0)) << what << ": " << status.ToString();
    ExpectNothingLost(Log().substr(log_size), what);
  }

  // A run killed between setting a failed packet aside and deleting it leaves
  // it aside, for a person (the next run says so, with status 4): it can only
  // be a damaged one. The person's part is played here.
  for (const auto& entry : fs::directory_iterator(dir_.Join("qwk"))) {
    if (!entry.path().filename().string().starts_with(".mervanik-aside-")) continue;
    EXPECT_TRUE(ReadFile(entry.path()).starts_with("damaged packet ")) << entry.path();
    fs::remove(entry.path());
  }
  // A run after all the cut ones appends a whole record.
  RestorePackets();
  const size_t log_size = Log().size();
  const platform::testing::PlainRun last = platform::testing::RunWithoutTerminal(Mervanik(), kRunTimeout);
  ASSERT_TRUE(last.status.ExitedWith(0)) << last.status.ToString() << last.err;
  const std::string record = Log().substr(log_size);
  ExpectNothingLost(record, "last run");
  EXPECT_NE(
      record.find("Total packets processed: " + std::to_string(kPackets) +
                  "\r\n       Packets accepted: " + std::to_string(sound_.size()) +
                  "\r\n       Packets rejected: " + std::to_string(damaged_.size()) + "\r\nMervanik session ended at "),
      std::string::npos)
      << record;
}

// How a signal reaches the run: sent to the program alone, or to its whole
// process group (the tester too), as the terminal's interrupt key or a service
// manager's stop does.
enum class Target { kProgram, kGroup };

class SignalE2eTest : public InterruptionE2eTest {
 protected:
  // Rounds of runs under a terminal, each sent `signal_number` at a moment from
  // the seeded sequence, alternately to the program and to its group;
  // `expect_end` judges how one ended, given what it added to the log.
  template <typename ExpectEnd>
  void SignalRounds(int signal_number, int rounds, ExpectEnd expect_end) {
    const PtyOptions options{.rows = 25, .columns = 80, .stderr_to_pipe = true};
    const auto started = Clock::now();
    milliseconds whole_run{};
    {
      PtySession whole(Mervanik(), options);
      ASSERT_TRUE(whole.WaitForExit(kRunTimeout)) << whole.ScreenText();
      whole_run = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
      ASSERT_TRUE(whole.Status().ExitedWith(0)) << whole.Status().ToString() << whole.Stderr();
      ExpectNothingLost(Log(), "whole run");
    }
    for (int round = 0; round < rounds; ++round) {
      RestorePackets();
      const size_t log_size = Log().size();
      const milliseconds moment = NextMoment(whole_run);
      const Target target = round % 2 == 0 ? Target::kProgram : Target::kGroup;
      const std::string what = "round " + std::to_string(round) + ", signal " + std::to_string(signal_number) +
                               (target == Target::kProgram ? " to the program" : " to its group") + " after " +
                               std::to_string(moment.count()) + " ms";
      PtySession session(Mervanik(), options);
      session.Pump(moment);
      if (target == Target::kProgram) {
        session.SendSignal(signal_number);
      } else if (signal_number == SIGINT) {
        session.SendKeys("\x03");  // the terminal sends it to the foreground group
      } else {
        kill(-session.pid(), signal_number);
      }
      ASSERT_TRUE(session.WaitForExit(kRunTimeout)) << what << "\n" << session.ScreenText();
      const std::string appended = Log().substr(log_size);
      expect_end(session, appended, what);
      EXPECT_TRUE(session.CursorVisible()) << what << "\n" << session.ScreenText();
      EXPECT_EQ(session.Modes(), session.StartModes()) << what;
      ExpectNothingLost(appended, what);
    }
  }

  static bool Finished(const PtySession& session) {
    return session.ScreenText().find("Mervanik processing completed.") != std::string::npos;
  }
  static bool NothingShown(const PtySession& session) {
    return session.ScreenText().find("Mervanik " MERVANIK_VERSION) == std::string::npos;
  }

  // A break signal cancels the run after its next line, or it lands once the
  // run has finished.
  static void ExpectCancelledOrFinished(int signal_number, const PtySession& session, const std::string& appended,
                                        const std::string& what) {
    const ExitStatus status = session.Status();
    if (status.ExitedWith(1)) {
      EXPECT_TRUE(session.Stderr() == "Cancelled in MAIN\n" || session.Stderr() == "Cancelled in PROCESSQWK\n")
          << what << ": " << session.Stderr();
      // A break taken after the last packet's line ends the run at the next
      // line shown, the closing empty line: the totals are written by then.
      if (appended.find("Total packets processed") != std::string::npos) {
        EXPECT_EQ(session.Stderr(), "Cancelled in MAIN\n") << what;
        EXPECT_NE(appended.find("Mervanik session ended at "), std::string::npos) << what << ":\n" << appended;
      }
    } else if (status.ExitedWith(0)) {
      EXPECT_TRUE(Finished(session)) << what << "\n" << session.ScreenText();
    } else {
      // Only before the console catches the signal, or after it has given the
      // terminal back at the end, does the signal's own action end the process.
      EXPECT_TRUE(status.KilledBy(signal_number) && (NothingShown(session) || Finished(session)))
          << what << ": " << status.ToString() << "\n"
          << session.ScreenText();
    }
  }
};

// SIGTERM (a service stop, a shutdown) and SIGHUP (the terminal closed) are
// breaks as SIGINT is: until this they ended the run at once, with the
// terminal given back.
TEST_F(SignalE2eTest, BreakSignalsCancelTheRunAfterItsNextLine) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SignalRounds(signal_number, signal_number == SIGHUP ? 6 : 12,
                 [signal_number](const PtySession& session, const std::string& appended, const std::string& what) {
                   ExpectCancelledOrFinished(signal_number, session, appended, what);
                 });
  }
}

}  // namespace
