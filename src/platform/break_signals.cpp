#include "platform/break_signals.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/posix_console.h"
#include "platform/write_all.h"

namespace platform {

namespace {

constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Asked from any thread (testers working ahead); set from a handler.
std::atomic<int> break_noted = 0;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
bool caught = false;

void OnBreakSignal(int) { break_noted = 1; }

sigset_t BreakSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kBreakSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void CatchBreakSignals() {
  if (caught) return;
  caught = true;
  for (int s : kBreakSignals) {
    struct sigaction current {};
    if (sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnBreakSignal;
    // Reads and writes go on after the handler; the waits that a break must
    // end (ppoll, sleeps) end with EINTR all the same.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

namespace {

class SignalledBreaks final : public BreakSource {
 public:
  bool Pending() const override { return break_noted != 0; }
};

}  // namespace

const BreakSource& ProcessBreaks() {
  static const SignalledBreaks breaks;
  return breaks;
}

void EndWithBreak() {
  HandBackConsole();
  // A reader of standard error that went away must not turn status 1 into a signal.
  signal(SIGPIPE, SIG_IGN);
  WriteAll(STDERR_FILENO, std::string("Cancelled in ") + RunningProcedure::Current() + "\n");
  std::exit(1);
}

WaitResult WaitForInputOrBreak(int fd, std::chrono::nanoseconds timeout) {
  // The break signals are let in only inside ppoll, so that one arriving
  // between the look at the flag and the wait still ends the wait.
  const sigset_t breaks = BreakSignalSet();
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &breaks, &saved);
  WaitResult result = WaitResult::kBreak;
  if (!break_noted) {
    struct pollfd target = {fd, POLLIN, 0};
    struct timespec limit {};
    if (timeout >= std::chrono::nanoseconds::zero()) {
      limit.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000'000);
      limit.tv_nsec = static_cast<long>(timeout.count() % 1'000'000'000);
    }
    const int ready = ppoll(&target, 1, timeout < std::chrono::nanoseconds::zero() ? nullptr : &limit, &saved);
    if (ready > 0) {
      result = (target.revents & POLLNVAL) != 0 ? WaitResult::kFailed : WaitResult::kReady;
    } else if (ready == 0) {
      result = WaitResult::kTimedOut;
    } else if (errno == EINTR) {
      result = break_noted ? WaitResult::kBreak : WaitResult::kOtherSignal;
    } else {
      result = WaitResult::kFailed;
    }
  }
  const int saved_errno = errno;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  errno = saved_errno;
  return result;
}

}  // namespace platform
