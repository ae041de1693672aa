// The command runner: starts one outside program and waits for it to end.
// A command is words, never a shell line: the program is found along PATH and
// started directly, arguments that are DOS names become host paths, and no
// word is ever split or interpreted. Failures to run show as Ran() == false.
// A program name may be a built-in, run in-process the way a command
// interpreter runs its own commands; a break from the keyboard while a command
// runs, built-in or not, makes it a run that reached no exit status. A caller
// that knows which commands are to come may say so (Expect): a built-in may
// start on them ahead, never visibly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/break_source.h"

namespace platform {

struct Command {
  std::vector<std::string> words;  // program, then its arguments
  bool output_to_null = false;     // standard output to the null device (">nul")
  // An open DOS handle of the file that the last word names, or -1. A
  // built-in reads the file through it, so that it judges the very file the
  // caller opened; an outside program can only open the last word by name.
  int16_t file = -1;
};

// Why the last command reached no exit status.
enum class NoStatus {
  kNone,           // it ran and exited with a status
  kNotStarted,     // the program could not be started (not found, not executable, out of resources)
  kEndedBySignal,  // the program was ended by a signal of its own
  kInterrupted,    // a break came before the command started or while it ran
  kBuiltinGaveUp,  // a built-in could not do its work; BuiltinReason() says why
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the command and returns when it has ended; true when the runner
  // itself worked (the program may still have failed to start).
  virtual bool Run(const Command& command) = 0;
  // Exit status 0-255 of the last command; 0 when it did not run to an exit status.
  virtual int ErrLevel() const = 0;
  // True exactly when the last command's program ran and exited with a status.
  virtual bool Ran() const = 0;
  // Why the last command reached no exit status; kNone when it did.
  virtual NoStatus WhyNoStatus() const = 0;
  // With kBuiltinGaveUp, the built-in's own words for why ("encrypted"); else empty.
  virtual const std::string& BuiltinReason() const = 0;
  // The command is likely to be run later, after those expected before it.
  // Changes nothing that the command's own run would not; by default, nothing.
  virtual void Expect(const Command& command) { (void)command; }
};

// The system's command runner procedures, on the runner the caller was handed:
// OVERLAY runs the command (true when the runner itself worked), O_ERRLEVEL
// gives its exit status, O_RAN whether it ran to one, and O_NOSTATUS why not.
inline bool OVERLAY(CommandRunner& runner, const Command& command) { return runner.Run(command); }
inline int O_ERRLEVEL(const CommandRunner& runner) { return runner.ErrLevel(); }
inline bool O_RAN(const CommandRunner& runner) { return runner.Ran(); }
inline NoStatus O_NOSTATUS(const CommandRunner& runner) { return runner.WhyNoStatus(); }

// What a built-in is given: the argument vector (argv[0] first, DOS names
// already host paths; when the command carries its open file, which the
// built-in reads instead of any name, the words as given), the command's open
// file as a host descriptor that it reads but does not own, and the runner's
// breaks to ask while it works: pending, it should stop at once. Both live as
// long as the call.
struct BuiltinCall {
  std::vector<std::string> arguments;
  int file_descriptor;  // Command::file on the host; -1 when the command has none
  const BreakSource& breaks;
};

// What a built-in answers: its exit status, 0-255, or -1 when it could not do
// its work (as an outside program that did not run), with a few words on why.
struct BuiltinResult {
  int status = -1;
  std::string reason;  // with status -1: why, as it reads after "not tested: "
};
using Builtin = std::function<BuiltinResult(const BuiltinCall& call)>;

// What a built-in is told of a command that is expected to come: its words
// as they will be given with its open file (BuiltinCall::arguments), and the
// same as the likely host paths, which it may open by itself meanwhile; what
// it opens there need not be the file the command will mean.
struct ExpectedCall {
  const std::vector<std::string>& words;
  const std::vector<std::string>& arguments;
};
using Prepare = std::function<void(const ExpectedCall& call)>;

// Makes `name` a built-in of the runner: a command whose program is `name` runs
// `builtin` in-process instead of a program. When the environment variable
// `override_variable` names a program, that program is started in its place,
// with the same words after it. Registering a name again replaces it.
// `prepare`, when given, hears of the commands the runner is told to expect
// that the built-in would run.
void RegisterBuiltin(const std::string& name, const std::string& override_variable, Builtin builtin,
                     Prepare prepare = {});

// The program that a command with this program word would start, after
// built-ins: empty when a built-in runs it; otherwise the override named in
// the environment, or the word itself.
struct BuiltinChoice {
  const Builtin* builtin = nullptr;  // set when the built-in runs
  const Prepare* prepare = nullptr;  // with builtin: its Prepare, when it has one
  std::string program;               // the outside program otherwise
};
BuiltinChoice ChooseProgram(const std::string& program_word);

}  // namespace platform
