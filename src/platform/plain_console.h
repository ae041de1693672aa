// The console without a terminal: each line shown is written, as the text the
// console shows (control characters as "?"), straight to one file descriptor
// (standard output in the program). Text for the same row after it (a
// packet's verdict) is held and goes out with the line's end, which is written
// with the next line (or when the console is handed back): one write a line.
// Cursor operations do nothing, the keyboard is never read, nothing ever
// waits, and a reader that went away (a closed pipe) neither stops nor kills
// the program.
// A pending break signal ends the process after each line shown, a packet's
// line once it is started and again once its verdict completes it.
// What the descriptor leads to is looked at once, when the console is made:
// only a pipe can raise SIGPIPE on a write, and only there is the signal held
// back around each write; a socket is written without raising it, a file
// plainly, and nothing at all goes to the null device, which keeps nothing.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

class PlainConsole : public Console {
 public:
  // Writes to `fd`, which it does not own; texts are shown for `charset`.
  explicit PlainConsole(int fd, Charset charset = LocaleCharset());

  void Clear() override {}
  void MoveTo(int, int) override {}
  // The line is written at once, without its newline, which comes with the
  // next line (or when the console is handed back): text for its row may follow.
  void ShowLine(std::string_view text) override;
  // Held until the line ends.
  void ShowText(std::string_view text) override;
  void HideCursor() override {}
  void ShowCursor() override {}
  // Acts on a pending break, as after each line.
  void CheckBreak() override;
  // Ends the open line.
  void HandBack() override;

 private:
  // What a write to the descriptor may meet.
  enum class Sink { kPlain, kSocket, kPipe, kNull };
  static Sink SinkOf(int fd);

  // True when every byte was written.
  bool Write(std::string_view bytes);
  bool SendAll(std::string_view bytes);
  bool WriteHoldingPipeSignal(std::string_view bytes);

  int fd_;
  Charset charset_;
  Sink sink_;
  bool line_open_ = false;  // a line is written, its newline not yet
  std::string held_;        // text for the open line's row, not yet written
};

}  // namespace platform
