// Test support: a Console that records every operation in order and keeps a
// simulated screen of a fixed size, so tests can check both what was asked
// ("ShowLine 'Processing A.QWK...'") and where it landed ("on row 5").
// The screen follows the terminal console: lines start at column 0 of the next
// row, the last row scrolls, long text wraps. It never reads a keyboard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace platform::testing {

enum class ConsoleOp { kClear, kMoveTo, kShowLine, kShowText, kHideCursor, kShowCursor, kCheckBreak };

struct ConsoleEvent {
  ConsoleOp op = ConsoleOp::kClear;
  // kMoveTo: the row and column asked for. kShowLine, kShowText: the row and
  // column where the text starts on the simulated screen.
  int row = 0;
  int column = 0;
  std::string text = {};  // kShowLine, kShowText: the text as given, control bytes included
  friend bool operator==(const ConsoleEvent&, const ConsoleEvent&) = default;
};

class RecordingConsole : public Console {
 public:
  explicit RecordingConsole(int rows = 25, int columns = 80);

  void Clear() override;
  void MoveTo(int row, int column) override;
  void ShowLine(std::string_view text) override;
  void HideCursor() override;
  void ShowCursor() override;
  void ShowText(std::string_view text) override;
  void CheckBreak() override;

  const std::vector<ConsoleEvent>& Events() const { return events_; }
  // The texts of the lines shown, as given, in order.
  std::vector<std::string> Lines() const;
  // The simulated screen: a row's text as shown (control bytes as "?"),
  // trailing blanks removed.
  std::string ScreenRow(int row) const;
  int CursorRow() const { return row_; }
  // Equals the column count after text that fills its last row exactly: the
  // cursor waits there, and only more text of the same line goes below.
  int CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }
  // The texts shown after a line on its row (ShowText), as given, in order.
  std::vector<std::string> Texts() const;

 private:
  void NextRow();                   // moves down, scrolling on the last row
  void Put(std::string_view text);  // on the screen from the cursor, wrapping

  int rows_;
  int columns_;
  int row_ = 0;
  int column_ = 0;
  bool cursor_visible_ = true;
  std::vector<std::string> screen_;
  std::vector<ConsoleEvent> events_;
};

}  // namespace platform::testing
