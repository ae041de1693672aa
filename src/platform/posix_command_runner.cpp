// The command runner on POSIX: built-ins in-process, anything else through
// posix_spawnp along PATH, never a shell, and a wait that survives interrupted
// calls. The child gets standard input, standard output or the null device,
// standard error (the null device when it is the terminal, so that nothing
// lands between the console's lines), and no other descriptor; it starts with
// default signal handling and the terminal in its original modes, but for flow
// control and echo (OriginalTerminalModes). A break while it runs is passed on:
// SIGTERM, and SIGKILL when it has not ended a few seconds later, so that no
// run waits for ever on a program that ignores it.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/break_signals.h"
#include "platform/command_argv.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/services.h"

extern char** environ;

namespace platform {

std::string Command::Text() const {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ' ';
    text += words[i];
  }
  if (output_to_null) text += " >nul";
  return text;
}

namespace {

// Owners for the spawn attribute objects, so every path destroys them.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

bool PrepareActions(SpawnActions& actions, bool output_to_null) {
  if (!actions.ok()) return false;
  if (output_to_null &&
      posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
    return false;
  }
  if (isatty(STDERR_FILENO) &&
      posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
    return false;
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Handles are close-on-exec already; this also keeps out any descriptor that
  // some library opened without it.
  if (posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1) != 0) return false;
#endif
  return true;
}

// Handlers are reset by exec anyway, but ignored signals and the blocked mask
// would be inherited; the program starts as if from a shell.
bool PrepareAttributes(SpawnAttributes& attributes) {
  if (!attributes.ok()) return false;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  return posix_spawnattr_setsigdefault(attributes.get(), &all) == 0 &&
         posix_spawnattr_setsigmask(attributes.get(), &none) == 0 &&
         posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

// How long a program has to end after the SIGTERM of a break.
constexpr std::chrono::seconds kEndGrace{3};
// The longest pause between looks at a program's end where the host cannot
// tell it by a descriptor.
constexpr std::chrono::milliseconds kLongestPause{50};

// A descriptor that becomes readable when the process ends; closed with it.
class ProcessDescriptor {
 public:
  // -1 where the kernel has no pidfd_open (before Linux 5.3) or refuses it.
  explicit ProcessDescriptor(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// How a wait for the child ended.
struct ChildEnd {
  bool ended = false;        // it is gone: reaped, or reaped by someone else
  bool has_status = false;   // ... and its wait status is in `status`
  int status = 0;
};

ChildEnd Collect(pid_t pid, int options) {
  ChildEnd end;
  pid_t waited;
  do {
    waited = waitpid(pid, &end.status, options);
  } while (waited == -1 && errno == EINTR);
  // -1 (ECHILD: reaped already, as when SIGCHLD is ignored) leaves no status.
  end.ended = waited != 0;
  end.has_status = waited == pid;
  return end;
}

// After a break: SIGTERM, a bounded wait, then SIGKILL.
void EndProgram(pid_t pid, const ProcessDescriptor& end) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  while (!Collect(pid, WNOHANG).ended) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      kill(pid, SIGKILL);
      Collect(pid, 0);
      return;
    }
    // Another break signal only cuts a wait short; the deadline stays.
    if (end.fd() >= 0) {
      struct pollfd ended = {end.fd(), POLLIN, 0};
      poll(&ended, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    } else {
      const struct timespec pause = {0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
  }
}

// Waits for the child to end, or for a break, whichever comes first; after a
// break the child is ended too, and the answer has no status.
ChildEnd WaitForProgram(pid_t pid) {
  const ProcessDescriptor end(pid);
  // Without a pidfd the child's end is looked for between pauses that grow
  // from 0.1 ms, so that a short program is not kept much longer than it ran.
  std::chrono::nanoseconds pause = std::chrono::microseconds(100);
  for (;;) {
    // A continue in the foreground (after Ctrl-Z, or "bg" and "fg") ends the
    // wait below: the console's screen comes back now, not after the program.
    CatchUpTerminal();
    if (end.fd() < 0) {
      const ChildEnd ended = Collect(pid, WNOHANG);
      if (ended.ended) return ended;
    }
    switch (WaitForInputOrBreak(end.fd(), end.fd() >= 0 ? kWaitForever : pause)) {
      case WaitResult::kBreak:
        EndProgram(pid, end);
        return ChildEnd{true, false, 0};
      case WaitResult::kReady:
      case WaitResult::kFailed:
        return Collect(pid, 0);
      case WaitResult::kTimedOut:
      case WaitResult::kOtherSignal:
        break;
    }
    if (end.fd() < 0) pause = std::min<std::chrono::nanoseconds>(pause * 2, kLongestPause);
  }
}

class PosixCommandRunner : public CommandRunner {
 public:
  bool Run(const Command& command) override {
    End(NoStatus::kNotStarted);
    if (command.words.empty()) return false;
    // A break that came before the command started already ends its run.
    if (BreakPending()) return End(NoStatus::kInterrupted);

    // A program sees its words as C strings: the program word ends at a NUL.
    const BuiltinChoice choice = ChooseProgram(command.words[0].c_str());
    if (choice.builtin != nullptr) {
      // A built-in given the open file reads it, not the names: they need no
      // translation then. DOS handles are the host's descriptors.
      // Asked between its reads: also where the console catches up after a
      // stop during a long test.
      const BuiltinCall call{command.file >= 0 ? command.words : ArgumentVector(command), command.file, [] {
                               CatchUpTerminal();
                               return BreakPending();
                             }};
      BuiltinResult result = (*choice.builtin)(call);
      if (BreakPending()) return End(NoStatus::kInterrupted);
      if (result.status < 0) {
        builtin_reason_ = std::move(result.reason);
        return End(NoStatus::kBuiltinGaveUp);
      }
      return Exited(result.status);
    }
    std::vector<std::string> arguments = ArgumentVector(command);
    arguments[0] = choice.program;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (!PrepareActions(actions, command.output_to_null) || !PrepareAttributes(attributes)) return false;

    OriginalTerminalModes terminal;
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), environ) != 0) return true;

    const ChildEnd end = WaitForProgram(pid);
    // A break that came while the program ran stopped it before it could
    // judge, whatever it exited with.
    if (BreakPending()) return End(NoStatus::kInterrupted);
    if (end.has_status && WIFEXITED(end.status)) return Exited(WEXITSTATUS(end.status));
    return End(NoStatus::kEndedBySignal);
  }

  int ErrLevel() const override { return errlevel_; }
  bool Ran() const override { return why_ == NoStatus::kNone; }
  NoStatus WhyNoStatus() const override { return why_; }
  const std::string& BuiltinReason() const override { return builtin_reason_; }

 private:
  // The run reached no exit status; the runner itself worked.
  bool End(NoStatus why) {
    why_ = why;
    errlevel_ = 0;
    if (why != NoStatus::kBuiltinGaveUp) builtin_reason_.clear();
    return true;
  }

  bool Exited(int status) {
    End(NoStatus::kNone);
    errlevel_ = status & 0xFF;
    return true;
  }

  int errlevel_ = 0;
  NoStatus why_ = NoStatus::kNotStarted;
  std::string builtin_reason_;
};

}  // namespace

CommandRunner& PosixRunner() {
  static PosixCommandRunner runner;
  return runner;
}

CommandRunner& TheRunner() {
  if (CommandRunner* installed = InstalledServices().runner) return *installed;
  FallBackToPosix("command runner");
  return PosixRunner();
}

}  // namespace platform
