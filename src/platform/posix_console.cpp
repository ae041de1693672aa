// The process's own console: the terminal one when standard output is the
// controlling terminal, in its foreground; else plain lines on standard output.
// Either way the break signals are caught from the moment it is made, and the
// console is handed back when the process ends.
#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "platform/break_signals.h"
#include "platform/plain_console.h"
#include "platform/posix_console.h"
#include "platform/services.h"
#include "platform/terminal_console.h"

namespace platform {

namespace {

Console* made = nullptr;

void HandBackAtExit() { HandBackConsole(); }

// The screen only when standard output is a terminal: "mervanik > FILE" typed
// at one writes the plain lines into the file (a break still comes through the
// terminal's interrupt signal).
Console* MakeConsole() {
  CatchBreakSignals();
  std::unique_ptr<Console> terminal = isatty(STDOUT_FILENO) == 1 ? OpenTerminalConsole() : nullptr;
  made = terminal ? terminal.release() : new PlainConsole(STDOUT_FILENO);
  atexit(HandBackAtExit);
  return made;
}

}  // namespace

Console& PosixConsole() {
  // Never destroyed: lines may still be shown while other statics are torn down,
  // and the exit hook hands it back.
  static Console* const console = MakeConsole();
  return *console;
}

void HandBackConsole() {
  if (made != nullptr) made->HandBack();
}

Console& TheConsole() {
  auto* c = InstalledServices().console;
  return c ? *c : PosixConsole();
}

}  // namespace platform
