// The command runner: starts one outside program and waits for it to end.
// A command is words, never a shell line: the program is found along PATH and
// started directly, arguments that are DOS names become host paths, and no
// word is ever split or interpreted. Failures to run show as Ran() == false.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct Command {
  std::vector<std::string> words;  // program, then its arguments
  bool output_to_null = false;     // standard output to the null device (">nul")

  // The DOS command line this command stands for: the words joined by single
  // blanks, then " >nul" when the output goes to the null device.
  std::string Text() const;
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
};

}  // namespace platform
