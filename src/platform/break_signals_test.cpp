#include "platform/break_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/console.h"
#include "testkit/temp_dir.h"

// A noted break is never taken back, as in the program, whose next line ends
// it: every test that raises one does so in a child process of its own.
namespace platform {
namespace {

using std::chrono::milliseconds;

// The signal from another thread, with the break signals blocked there so
// that it reaches this one, as it reaches a single-threaded program.
std::thread RaiseLater(int signal_number, milliseconds delay) {
  return std::thread([signal_number, delay] {
    sigset_t breaks;
    sigemptyset(&breaks);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&breaks, s);
    pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
    std::this_thread::sleep_for(delay);
    kill(getpid(), signal_number);
  });
}

TEST(BreakSignalsTest, EachBreakSignalIsNotedAndEndsNothing) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          CatchBreakSignals();
          CatchBreakSignals();  // a second call changes nothing
          const bool before = ProcessBreaks().Pending();
          raise(signal_number);
          std::fprintf(stderr, "before %d after %d", before, ProcessBreaks().Pending());
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "before 0 after 1");
  }
}

// As under nohup: a signal ignored when the process started stays ignored,
// and the others are caught all the same.
TEST(BreakSignalsTest, SignalIgnoredAtStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        CatchBreakSignals();
        raise(SIGHUP);
        const bool after_hangup = ProcessBreaks().Pending();
        raise(SIGTERM);
        std::fprintf(stderr, "after SIGHUP %d after SIGTERM %d", after_hangup, ProcessBreaks().Pending());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "after SIGHUP 0 after SIGTERM 1");
}

TEST(BreakSignalsTest, WaitEndsForInputTimeOrBreak) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  EXPECT_EQ(WaitForInputOrBreak(fds[0], milliseconds(20)), WaitResult::kTimedOut);
  EXPECT_EQ(WaitForInputOrBreak(-1, milliseconds(0)), WaitResult::kTimedOut);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(WaitForInputOrBreak(fds[0], kWaitForever), WaitResult::kReady);
  close(fds[0]);
  close(fds[1]);

  // A break during a wait without a limit ends it, and one noted before a
  // wait answers at once, however long the wait would be.
  EXPECT_EXIT(
      {
        CatchBreakSignals();
        std::thread raiser = RaiseLater(SIGTERM, milliseconds(100));
        const WaitResult during = WaitForInputOrBreak(-1, kWaitForever);
        raiser.join();
        const WaitResult after = WaitForInputOrBreak(-1, kWaitForever);
        std::fprintf(stderr, "during %d after %d", during == WaitResult::kBreak, after == WaitResult::kBreak);
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "during 1 after 1");
}

// Another signal's handler cuts the wait short without being a break.
volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

TEST(BreakSignalsTest, OtherSignalIsNoBreak) {
  EXPECT_EXIT(
      {
        CatchBreakSignals();
        signal(SIGALRM, CountAlarm);
        alarm(1);
        const WaitResult result = WaitForInputOrBreak(-1, kWaitForever);
        std::fprintf(stderr, "other %d pending %d", result == WaitResult::kOtherSignal, ProcessBreaks().Pending());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "other 1 pending 0");
}

// Past the file-size limit a write fails with EFBIG and the process goes on.
TEST(BreakSignalsTest, FileSizeLimitIsAFailedWriteNotTheEnd) {
  testkit::TempDir temp;
  const std::string file = temp.Join("limited");
  const auto write_past_the_limit = [&file] {
    IgnoreFileSizeSignal();
    struct rlimit limit {};
    limit.rlim_cur = 16;
    limit.rlim_max = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &limit);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string bytes(32, 'x');
    const ssize_t first = write(fd, bytes.data(), bytes.size());
    const ssize_t second = write(fd, bytes.data(), bytes.size());
    const int error = errno;
    limit.rlim_cur = RLIM_INFINITY;  // the death test's standard error is a file too
    setrlimit(RLIMIT_FSIZE, &limit);
    std::fprintf(stderr, "first %zd second %zd EFBIG %d", first, second, second < 0 && error == EFBIG);
    _exit(0);
  };
  EXPECT_EXIT(write_past_the_limit(), ::testing::ExitedWithCode(0), "first 16 second -1 EFBIG 1");
}

TEST(BreakSignalsTest, BreakEndsWithTheRunningProcedureAndStatus1) {
  EXPECT_EXIT(
      {
        RunningProcedure running("PROCESSQWK");
        EndWithBreak();
      },
      ::testing::ExitedWithCode(1), "^Cancelled in PROCESSQWK\n$");
}

}  // namespace
}  // namespace platform
