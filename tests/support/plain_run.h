// Test support: runs a program with no controlling terminal at all (a new
// session, standard input from /dev/null), as cron or CI would, and captures
// its standard output and standard error separately.
#pragma once

#include <chrono>
#include <string>

#include "support/launch.h"

namespace platform::testing {

struct PlainRun {
  std::string out;  // all it wrote to standard output
  std::string err;  // all it wrote to standard error
  ExitStatus status;
};

// Waits for the program to end; one still running at the timeout is killed
// (status.timed_out), so a test never hangs on it.
PlainRun RunWithoutTerminal(const Launch& launch, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The same run in two steps, for tests that act on the program while it runs
// (send it a signal): the program starts at once, and Finish reads its output
// and waits for its end. What it writes waits in a pipe meanwhile, so a program
// that writes more than a pipe holds before Finish is called waits for it.
class PlainProcess {
 public:
  explicit PlainProcess(const Launch& launch);
  // Kills the program if it still runs.
  ~PlainProcess();
  PlainProcess(const PlainProcess&) = delete;
  PlainProcess& operator=(const PlainProcess&) = delete;

  // The program's process id; -1 when it could not be started.
  int pid() const { return pid_; }
  PlainRun Finish(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool finished_ = false;
};

}  // namespace platform::testing
