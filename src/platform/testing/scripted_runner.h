// A CommandRunner for tests: starts nothing, records every command it is given
// and answers from a script. Queued outcomes are used first, in order; after
// them the answer function decides (by default: the program ran and exited 0).
// The answer function runs at the moment of the call, so it can look around.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/command_runner.h"

namespace platform::testing {

struct RunOutcome {
  bool ran = true;    // false: no exit status, for the reason in `why`
  int exit_code = 0;  // taken modulo 256, as a real exit status is; ignored when !ran
  NoStatus why = NoStatus::kNone;
  std::string reason = {};  // with kBuiltinGaveUp: the built-in's words

  static RunOutcome Exited(int code) { return {true, code}; }
  // The program could not be started.
  static RunOutcome NotRun() { return {false, 0, NoStatus::kNotStarted}; }
  static RunOutcome Interrupted() { return {false, 0, NoStatus::kInterrupted}; }
  static RunOutcome GaveUp(std::string why) { return {false, 0, NoStatus::kBuiltinGaveUp, std::move(why)}; }
};

class ScriptedRunner : public CommandRunner {
 public:
  using Answer = std::function<RunOutcome(const Command&)>;

  ScriptedRunner();
  explicit ScriptedRunner(Answer answer);

  // Every later command not served by the queue gets this answer.
  void SetAnswer(Answer answer);
  // Every later command not served by the queue exits with `code`.
  void AnswerAll(RunOutcome outcome);
  // Serves the next command, ahead of the answer function.
  void Queue(RunOutcome outcome);

  const std::vector<Command>& commands() const { return commands_; }
  // The commands it was told to expect, in order.
  const std::vector<Command>& expected() const { return expected_; }

  // Records the command and takes its outcome; false only for a command without words.
  bool Run(const Command& command) override;
  int ErrLevel() const override { return errlevel_; }
  bool Ran() const override { return ran_; }
  NoStatus WhyNoStatus() const override { return why_; }
  const std::string& BuiltinReason() const override { return reason_; }
  void Expect(const Command& command) override { expected_.push_back(command); }

 private:
  Answer answer_;
  std::deque<RunOutcome> queued_;
  std::vector<Command> commands_;
  std::vector<Command> expected_;
  int errlevel_ = 0;
  bool ran_ = false;
  NoStatus why_ = NoStatus::kNotStarted;
  std::string reason_;
};

}  // namespace platform::testing
