// The console on the controlling terminal, driven through terminfo. While it
// exists the terminal reads keys one by one without echo, Ctrl-C stays the
// interrupt signal and Ctrl-S arrives as a key (flow control and echo are off,
// also while the start modes are lent to an outside program); on every way out
// of the process (exit, a break from the keyboard or a break signal, SIGQUIT)
// the terminal gets back its start modes and its normal cursor, with the cursor
// at the start of a fresh line. Ctrl-Z hands it back the same way. Continued in
// the background, the console leaves the terminal to the shell: it draws
// nothing and reads no key, and keeps its lines. Whenever the process is
// continued in the foreground, at once or after "bg", the console takes the
// terminal again and draws its lines anew. The break signals are caught by
// break_signals, not here.
#pragma once

#include <memory>

#include "platform/console.h"

namespace platform {

// The console on the process's controlling terminal; null when the process has
// none, or is not in the terminal's foreground (a background job must never be
// stopped for touching the terminal), or when such a console exists already.
std::unique_ptr<Console> OpenTerminalConsole();

// While alive, the terminal (when the process's console is on one) has the
// modes it had at the program's start, for an outside program to run under,
// except that flow control and echo stay off: a key typed meanwhile (a Ctrl-S)
// waits unseen for the console instead of stopping the terminal or landing on
// the screen. The console's own modes come back when the scope ends. Without a
// terminal console it does nothing.
class OriginalTerminalModes {
 public:
  OriginalTerminalModes();
  ~OriginalTerminalModes();
  OriginalTerminalModes(const OriginalTerminalModes&) = delete;
  OriginalTerminalModes& operator=(const OriginalTerminalModes&) = delete;
};

// After a stop, or a run continued in the background: once the process is in
// the terminal's foreground again, the console takes the terminal back and
// draws its screen at once. For waits that show no line for a while (a program
// the runner waits for, a long test); the console's own operations do it
// anyway. Without a terminal console it does nothing.
void CatchUpTerminal();

}  // namespace platform
