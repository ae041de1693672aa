// The process's own console: the terminal one when the process has a
// controlling terminal in its foreground, else plain lines on standard output.
// Either way the break signals are caught from the moment it is made.
#include <unistd.h>

#include "platform/break_signals.h"
#include "platform/plain_console.h"
#include "platform/services.h"
#include "platform/terminal_console.h"

namespace platform {

namespace {

Console* MakeConsole() {
  CatchBreakSignals();
  if (std::unique_ptr<Console> terminal = OpenTerminalConsole()) return terminal.release();
  return new PlainConsole(STDOUT_FILENO);
}

}  // namespace

Console& PosixConsole() {
  // Never destroyed: lines may still be shown while other statics are torn down,
  // and the exit hook gives the terminal back on its own.
  static Console* const console = MakeConsole();
  return *console;
}

Console& TheConsole() {
  auto* c = InstalledServices().console;
  return c ? *c : PosixConsole();
}

}  // namespace platform
