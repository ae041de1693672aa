// The text console: rows and columns, a cursor, and the keyboard looked at after
// each line shown. With a terminal it is the controlling terminal, driven through
// terminfo; without one, lines go to standard output as plain text and nothing
// ever waits for a key. Control bytes of a shown text appear as "?".
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Clear() = 0;
  virtual void MoveTo(int row, int column) = 0;
  // Moves to column 0 of the next row (scrolling on the last row), writes the
  // text, then looks at the keyboard: Ctrl-S pauses until another key; a break
  // (Ctrl-C, the interrupt signal, Alt-C) ends the process with status 1 after
  // "Cancelled in " + the running procedure on standard error.
  virtual void ShowLine(std::string_view text) = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
};

// The text as the console shows it: bytes below 0x20 and 0x7F become "?".
std::string Printable(std::string_view text);

// Names the procedure that is running, for the "Cancelled in NAME" line of a
// break. The previous name comes back when the scope ends.
class RunningProcedure {
 public:
  explicit RunningProcedure(const char* name);
  ~RunningProcedure();
  RunningProcedure(const RunningProcedure&) = delete;
  RunningProcedure& operator=(const RunningProcedure&) = delete;
  static const char* Current();

 private:
  const char* previous_;
};

// True when a break (the interrupt signal) has come since the terminal console
// started and not yet ended the process: work that takes long, or a program
// the runner waited for, looks here. Always false without a terminal console.
bool BreakPending();

// While alive, the terminal (when the console is one) has the modes it had at
// the program's start, for an outside program to run under; the console's own
// modes come back when the scope ends. Without a terminal it does nothing.
class OriginalTerminalModes {
 public:
  OriginalTerminalModes();
  ~OriginalTerminalModes();
  OriginalTerminalModes(const OriginalTerminalModes&) = delete;
  OriginalTerminalModes& operator=(const OriginalTerminalModes&) = delete;
};

}  // namespace platform
