// The break signals: SIGINT, SIGTERM and SIGHUP end a run as Ctrl-C does on a
// terminal, with or without one (Ctrl-C typed there is SIGINT). Their handler
// only notes the break, which ProcessBreaks() then reports; the consoles act
// on it after their next line, and the runner first ends the program it waits
// for. A signal the process was started with ignored (as under nohup) stays
// ignored.
#pragma once

#include <chrono>

#include "platform/break_source.h"

namespace platform {

// Installs the handler of the break signals. Idempotent; the process's console
// calls it when it is made.
void CatchBreakSignals();

// The process's break source: pending once a break signal has come since
// CatchBreakSignals(), until the process ends. With or without a terminal.
const BreakSource& ProcessBreaks();

// Ignores SIGXFSZ for the whole process: a write past the file-size limit then
// fails with "file too large" and is reported like any failed write, instead
// of killing the process. Programs the process starts get the default back.
void IgnoreFileSizeSignal();

// Ends the process for the break: the terminal handed back when the console is
// one, "Cancelled in " + the running procedure on standard error, status 1.
[[noreturn]] void EndWithBreak();

enum class WaitResult {
  kReady,  // the descriptor can be read (a pidfd: the process has ended)
  kTimedOut,
  kBreak,        // a break is pending: one came before the wait or during it
  kOtherSignal,  // another signal's handler ran; the caller decides whether to wait on
  kFailed,       // the descriptor is not one to wait on
};

inline constexpr std::chrono::nanoseconds kWaitForever{-1};

// Waits until `fd` can be read or the timeout has passed (kWaitForever: no
// limit; a negative `fd` waits for the time alone). A break signal that comes
// just before the wait starts is not missed: it answers kBreak at once.
WaitResult WaitForInputOrBreak(int fd, std::chrono::nanoseconds timeout);

}  // namespace platform
