// The command runner on POSIX: built-ins in-process, anything else started
// through spawn/ along PATH, never a shell. The child gets standard input,
// standard output or the null device, standard error (the null device when it
// is the terminal, so that nothing lands between the console's lines), and no
// other descriptor; it starts with default signal handling and the terminal in
// its original modes, but for flow control and echo (OriginalTerminalModes). A
// break while it runs is passed on: SIGTERM, and SIGKILL when it has not ended
// a few seconds later, so that no run waits for ever on a program that ignores
// it. PosixRunner() (services.h) is the one on the process's own breaks.
#pragma once

#include <string>

#include "platform/break_source.h"
#include "platform/command_argv.h"
#include "platform/command_runner.h"

namespace platform {

class PosixCommandRunner : public CommandRunner {
 public:
  // `breaks`, which must outlive the runner, is asked before a command starts,
  // while it runs and when it has ended; a built-in is handed it to ask while
  // it works. Pending at any of these, the run reached no exit status.
  explicit PosixCommandRunner(const BreakSource& breaks) : breaks_(breaks) {}

  bool Run(const Command& command) override;
  int ErrLevel() const override { return errlevel_; }
  bool Ran() const override { return why_ == NoStatus::kNone; }
  NoStatus WhyNoStatus() const override { return why_; }
  const std::string& BuiltinReason() const override { return builtin_reason_; }
  // Tells a built-in with a Prepare of the command, with its likely host
  // paths (LikelyArgumentVectors); a command for an outside program is not
  // started ahead.
  void Expect(const Command& command) override;

 private:
  bool RunBuiltin(const Builtin& builtin, const Command& command);
  bool RunProgram(const std::string& program, const Command& command);
  // The run reached no exit status; the runner itself worked.
  bool End(NoStatus why);
  bool Exited(int status);

  const BreakSource& breaks_;
  int errlevel_ = 0;
  NoStatus why_ = NoStatus::kNotStarted;
  std::string builtin_reason_;
  LikelyArgumentVectors expected_arguments_;
};

}  // namespace platform
