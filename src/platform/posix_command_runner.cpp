#include "platform/posix_command_runner.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "platform/break_signals.h"
#include "platform/command_argv.h"
#include "platform/services.h"
#include "platform/terminal_console.h"
#include "spawn/spawn.h"

namespace platform {

namespace {

// How long a program has to end after the SIGTERM of a break.
constexpr std::chrono::seconds kEndGrace{3};
// The longest time between two looks at the breaks while a program runs; a
// break signal cuts the wait short at once.
constexpr std::chrono::milliseconds kBreakCheck{50};

// The runner's breaks, asked by a built-in between its reads: also where the
// console catches up after a stop during a long test.
class CatchingUp final : public BreakSource {
 public:
  explicit CatchingUp(const BreakSource& breaks) : breaks_(breaks) {}
  bool Pending() const override {
    CatchUpTerminal();
    return breaks_.Pending();
  }

 private:
  const BreakSource& breaks_;
};

}  // namespace

bool PosixCommandRunner::Run(const Command& command) {
  End(NoStatus::kNotStarted);
  if (command.words.empty()) return false;
  // A break that came before the command started already ends its run.
  if (breaks_.Pending()) return End(NoStatus::kInterrupted);

  // A program sees its words as C strings: the program word ends at a NUL.
  const BuiltinChoice choice = ChooseProgram(command.words[0].c_str());
  if (choice.builtin != nullptr) return RunBuiltin(*choice.builtin, command);
  return RunProgram(choice.program, command);
}

void PosixCommandRunner::Expect(const Command& command) {
  if (command.words.empty() || breaks_.Pending()) return;
  const BuiltinChoice choice = ChooseProgram(command.words[0].c_str());
  if (choice.prepare == nullptr) return;
  const std::vector<std::string> arguments = expected_arguments_.For(command);
  (*choice.prepare)(ExpectedCall{command.words, arguments});
}

bool PosixCommandRunner::RunBuiltin(const Builtin& builtin, const Command& command) {
  // A built-in given the open file reads it, not the names: they need no
  // translation then. DOS handles are the host's descriptors.
  const CatchingUp breaks(breaks_);
  BuiltinResult result =
      builtin(BuiltinCall{command.file >= 0 ? command.words : ArgumentVector(command), command.file, breaks});
  // A break that came while it worked stopped it before it could judge,
  // whatever it answered.
  if (breaks_.Pending()) return End(NoStatus::kInterrupted);
  if (result.status < 0) {
    builtin_reason_ = std::move(result.reason);
    return End(NoStatus::kBuiltinGaveUp);
  }
  return Exited(result.status);
}

bool PosixCommandRunner::RunProgram(const std::string& program, const Command& command) {
  spawn::Request request;
  request.argv = ArgumentVector(command);
  request.argv[0] = program;
  request.streams = {STDIN_FILENO, command.output_to_null ? spawn::kNullDevice : STDOUT_FILENO,
                     isatty(STDERR_FILENO) ? spawn::kNullDevice : STDERR_FILENO};

  const OriginalTerminalModes terminal;
  spawn::Started started = spawn::Start(request);
  if (started.failure == spawn::StartFailure::kNotPrepared) return false;
  if (started.failure != spawn::StartFailure::kNone) return true;

  spawn::WaitOptions options;
  // Also after a continue in the foreground (after Ctrl-Z, or "bg" and "fg"),
  // which cuts the wait short: the console's screen comes back now, not after
  // the program.
  options.cancelled = [this] {
    CatchUpTerminal();
    return breaks_.Pending();
  };
  options.check_every = kBreakCheck;
  options.grace = kEndGrace;
  const spawn::Ending end = spawn::Wait(started.child, options);
  // A break that came while the program ran stopped it before it could
  // judge, whatever it exited with.
  if (breaks_.Pending()) return End(NoStatus::kInterrupted);
  if (end.how == spawn::End::kExited) return Exited(end.code);
  return End(NoStatus::kEndedBySignal);
}

bool PosixCommandRunner::End(NoStatus why) {
  why_ = why;
  errlevel_ = 0;
  if (why != NoStatus::kBuiltinGaveUp) builtin_reason_.clear();
  return true;
}

bool PosixCommandRunner::Exited(int status) {
  End(NoStatus::kNone);
  errlevel_ = status & 0xFF;
  return true;
}

CommandRunner& PosixRunner() {
  static PosixCommandRunner runner(ProcessBreaks());
  return runner;
}

CommandRunner& TheRunner() {
  if (CommandRunner* installed = InstalledServices().runner) return *installed;
  FallBackToPosix("command runner");
  return PosixRunner();
}

}  // namespace platform
