/*
 * Records each command and turns a RunOutcome, taken first from the queue and otherwise from the
 * answer function, into the state read back by ErrLevel, Ran, WhyNoStatus and BuiltinReason.
 */
#include "platform/testing/scripted_runner.h"

#include <utility>

namespace platform::testing {

ScriptedRunner::ScriptedRunner() : ScriptedRunner([](const Command&) { return RunOutcome::Exited(0); }) {}

ScriptedRunner::ScriptedRunner(Answer answer) : answer_(std::move(answer)) {}

void ScriptedRunner::SetAnswer(Answer answer) { answer_ = std::move(answer); }

void ScriptedRunner::AnswerAll(RunOutcome outcome) {
  answer_ = [outcome](const Command&) { return outcome; };
}

void ScriptedRunner::Queue(RunOutcome outcome) { queued_.push_back(outcome); }

bool ScriptedRunner::Run(const Command& command) {
  commands_.push_back(command);
  // State is reset before the empty check, so a wordless command is still recorded, leaves the
  // not-started state and takes nothing from the queue.
  ran_ = false;
  errlevel_ = 0;
  why_ = NoStatus::kNotStarted;
  reason_.clear();
  if (command.words.empty()) return false;

  RunOutcome outcome;
  if (!queued_.empty()) {
    outcome = queued_.front();
    queued_.pop_front();
  } else {
    outcome = answer_(command);
  }
  ran_ = outcome.ran;
  // Only the low byte is kept: an exit code of 257 gives 1, and -1 gives 255.
  errlevel_ = outcome.ran ? outcome.exit_code & 0xFF : 0;
  why_ = outcome.ran ? NoStatus::kNone : outcome.why == NoStatus::kNone ? NoStatus::kNotStarted : outcome.why;
  reason_ = why_ == NoStatus::kBuiltinGaveUp ? outcome.reason : std::string();
  return true;
}

}  // namespace platform::testing
