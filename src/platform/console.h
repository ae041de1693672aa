// The text console: rows and columns, a cursor, and the keyboard looked at after
// each line shown. With a terminal it is the controlling terminal, driven through
// terminfo; without one, lines go to standard output as plain text and nothing
// ever waits for a key. Control characters of a shown text appear as "?".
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
  // (Ctrl-C, Alt-C, or a break signal that came meanwhile) ends the process
  // with status 1 after "Cancelled in " + the running procedure on standard
  // error. Without a terminal only the break signals count.
  virtual void ShowLine(std::string_view text) = 0;
  virtual void HideCursor() = 0;
  virtual void ShowCursor() = 0;
  // Looks at the keyboard as ShowLine does after its line, without showing
  // one: for work that waits or takes long between lines. A break ends the
  // process here, exactly as after a line.
  virtual void CheckBreak() {}

  // Writes the text on the row of the last line shown, after what is there
  // (wrapping as ShowLine does), then looks at the keyboard as ShowLine does.
  virtual void ShowText(std::string_view text) = 0;
  // Leaves the console as the end of the process does, for last words that
  // must come below its lines: on a terminal the normal cursor, the start
  // modes and a fresh line; as plain lines, the open line ended.
  virtual void HandBack() {}
};

// The text with bytes below 0x20 and 0x7F as "?" and every other byte
// unchanged, whatever the locale: the form a file such as the log keeps.
std::string Printable(std::string_view text);

// How the terminal reads bytes from 0x80 up: UTF-8, or one byte a character.
enum class Charset { kUtf8, kSingleByte };

// The text as the console shows it: besides Printable's "?", the C1 controls
// U+0080 to U+009F become "?", since some terminals start escape sequences with
// them. In UTF-8 that is their two-byte forms, and every byte that is not part
// of a well-formed sequence (a lenient decoder could read a C1 control there);
// in one byte a character, the bytes 0x80 to 0x9F.
std::string ShownText(std::string_view text, Charset charset);

// The character set of the process's locale (LC_ALL, else LC_CTYPE, else LANG),
// as a console takes it when it starts. A locale that is not installed still
// names its character set.
Charset LocaleCharset();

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

}  // namespace platform
