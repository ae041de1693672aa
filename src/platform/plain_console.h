// The console without a terminal: each line shown is written, as the text the
// console shows (control characters as "?") and a newline, straight to one file
// descriptor (standard output in the program). A packet's line carries its
// verdict ("Processing A.QWK... OK").
// Cursor operations do nothing, the keyboard is never read, nothing ever waits,
// and a reader that went away (a closed pipe) neither stops nor kills the program.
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
  // One write per line, so nothing waits in a buffer when the process is killed.
  void ShowLine(std::string_view text) override;
  void HideCursor() override {}
  void ShowCursor() override {}
  // Acts on a pending break: the open packet line is ended first.
  void CheckBreak() override;
  // The packet's line is written at once, without its newline, and completed
  // by the verdict; quiet, it waits for the verdict and is written only when
  // the packet needs a person.
  void ShowPacketLine(std::string_view text) override;
  void ShowVerdict(std::string_view verdict, bool needs_attention) override;
  bool ShowsVerdicts() const override { return true; }
  void SetQuiet(bool quiet) override { quiet_ = quiet; }

 private:
  void Write(const std::string& bytes);
  // Ends a packet line that got no verdict.
  void EndOpenLine();

  int fd_;
  Charset charset_;
  bool quiet_ = false;
  std::string open_line_;  // the packet line waiting for its verdict ("" when none)
  bool open_line_written_ = false;
};

}  // namespace platform
