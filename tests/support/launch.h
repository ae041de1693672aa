// Test support: what program to start and how, for the runners that start the
// built program in end-to-end tests, and how a started program ended.
// Both runners turn core dumps off and reset signal handling in the program.
#pragma once

#include <string>
#include <vector>

namespace platform::testing {

struct Launch {
  std::string program;            // a path; PATH is not searched
  std::vector<std::string> args;  // the words after the program's name
  // Changes to the test's own environment: "NAME=value" sets, "NAME" alone unsets.
  std::vector<std::string> env;
  std::string working_dir;  // empty: the test's current directory
};

struct ExitStatus {
  int code = -1;           // the status it exited with; -1 when it did not exit by itself
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // it was still running at the deadline and was killed

  bool ExitedWith(int status) const { return !timed_out && signal == 0 && code == status; }
  bool KilledBy(int signal_number) const { return !timed_out && signal == signal_number; }
  // "exit 1", "signal 15", "timed out": for failure messages.
  std::string ToString() const;
};

// argv and envp of a launch, made before fork so that the child only calls
// async-signal-safe functions.
class ChildImage {
 public:
  // `defaults` ("NAME=value") are applied before the launch's own changes.
  ChildImage(const Launch& launch, const std::vector<std::string>& defaults);
  ChildImage(const ChildImage&) = delete;
  ChildImage& operator=(const ChildImage&) = delete;

  // In the child: enters the working folder, turns core dumps off, resets
  // signal handling and starts the program; exits with 127 if it cannot.
  [[noreturn]] void Exec() const;

 private:
  std::string program_;
  std::string working_dir_;
  std::vector<std::string> arg_strings_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Decodes a waitpid status.
ExitStatus StatusFromWait(int wait_status);

}  // namespace platform::testing
