// The console without a terminal: each line shown is written, as the text the
// console shows (control characters as "?") and a newline, straight to one file
// descriptor (standard output in the program).
// Cursor operations do nothing, the keyboard is never read, nothing ever waits,
// and a reader that went away (a closed pipe) neither stops nor kills the program.
#pragma once

#include <string_view>

#include "platform/console.h"

namespace platform {

class PlainConsole : public Console {
 public:
  // Writes to `fd`, which it does not own; texts are shown for `charset`.
  explicit PlainConsole(int fd, Charset charset = LocaleCharset()) : fd_(fd), charset_(charset) {}

  void Clear() override {}
  void MoveTo(int, int) override {}
  // One write per line, so nothing waits in a buffer when the process is killed.
  void ShowLine(std::string_view text) override;
  void HideCursor() override {}
  void ShowCursor() override {}

 private:
  int fd_;
  Charset charset_;
};

}  // namespace platform
