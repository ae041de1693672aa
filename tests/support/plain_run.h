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
PlainRun RunWithoutTerminal(const Launch& launch,
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace platform::testing
