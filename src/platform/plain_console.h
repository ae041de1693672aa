// The console without a terminal: each line shown is written, as the text the
// console shows (control characters as "?"), straight to one file descriptor
// (standard output in the program), text for the same row after it, and the
// newline before the next line. Cursor operations do nothing, the keyboard is
// never read, nothing ever waits, and a reader that went away (a closed pipe)
// neither stops nor kills the program.
// A pending break signal ends the process after each line shown, a packet's
// line once it is started and again once its verdict completes it.
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

class PlainConsole : public Console {
 public:
  // Writes to `fd`, which it does not own; texts are shown for `charset`.
  explicit PlainConsole(int fd, Charset charset = LocaleCharset()) : fd_(fd), charset_(charset) {}

  void Clear() override {}
  void MoveTo(int, int) override {}
  // The line is written at once, without its newline, which comes with the
  // next line (or when the console is handed back): text for its row may follow.
  void ShowLine(std::string_view text) override;
  void ShowText(std::string_view text) override;
  void HideCursor() override {}
  void ShowCursor() override {}
  // Acts on a pending break, as after each line.
  void CheckBreak() override;
  // Ends the open line.
  void HandBack() override;

 private:
  // True when every byte was written.
  bool Write(const std::string& bytes);

  int fd_;
  Charset charset_;
  bool line_open_ = false;  // a line is written, its newline not yet
};

}  // namespace platform
