/*
 * Keeps two views of the same calls. Every call is appended to events_ as asked, while Clear,
 * MoveTo, ShowLine and ShowText also move the cursor and write into screen_ through NextRow and
 * Put. Each screen row stays columns_ characters long, so it can be indexed directly.
 */
#include "platform/testing/recording_console.h"

#include <algorithm>

namespace platform::testing {

// A size below 1 becomes 1, so rows_ - 1 and columns_ - 1 are never negative in the clamps.
RecordingConsole::RecordingConsole(int rows, int columns)
    : rows_(std::max(rows, 1)),
      columns_(std::max(columns, 1)),
      screen_(static_cast<size_t>(rows_), std::string(static_cast<size_t>(columns_), ' ')) {}

void RecordingConsole::Clear() {
  events_.push_back({.op = ConsoleOp::kClear});
  for (std::string& line : screen_) line.assign(static_cast<size_t>(columns_), ' ');
  row_ = 0;
  column_ = 0;
}

void RecordingConsole::MoveTo(int row, int column) {
  // The event keeps the requested position but the cursor is clamped: MoveTo(30, 90) on 25 by 80
  // puts it at row 24, column 79.
  events_.push_back({.op = ConsoleOp::kMoveTo, .row = row, .column = column});
  row_ = std::clamp(row, 0, rows_ - 1);
  column_ = std::clamp(column, 0, columns_ - 1);
}

void RecordingConsole::NextRow() {
  if (row_ < rows_ - 1) {
    ++row_;
  } else {
    // Scrolling drops the top row and adds a blank one at the bottom, so the cursor stays on the
    // last row.
    screen_.erase(screen_.begin());
    screen_.emplace_back(static_cast<size_t>(columns_), ' ');
  }
}

void RecordingConsole::ShowLine(std::string_view text) {
  NextRow();
  column_ = 0;
  events_.push_back({.op = ConsoleOp::kShowLine, .row = row_, .column = 0, .text = std::string(text)});
  Put(text);
}

void RecordingConsole::ShowText(std::string_view text) {
  events_.push_back({.op = ConsoleOp::kShowText, .row = row_, .column = column_, .text = std::string(text)});
  Put(text);
}

void RecordingConsole::CheckBreak() { events_.push_back({.op = ConsoleOp::kCheckBreak}); }

void RecordingConsole::Put(std::string_view text) {
  // A full row leaves the cursor after its last column, as a terminal with
  // deferred wrapping does: the row below is taken only by more text.
  for (char c : Printable(text)) {
    if (column_ == columns_) {
      NextRow();
      column_ = 0;
    }
    screen_[static_cast<size_t>(row_)][static_cast<size_t>(column_++)] = c;
  }
}

void RecordingConsole::HideCursor() {
  events_.push_back({.op = ConsoleOp::kHideCursor});
  cursor_visible_ = false;
}

void RecordingConsole::ShowCursor() {
  events_.push_back({.op = ConsoleOp::kShowCursor});
  cursor_visible_ = true;
}

std::vector<std::string> RecordingConsole::Lines() const {
  std::vector<std::string> lines;
  for (const ConsoleEvent& event : events_) {
    if (event.op == ConsoleOp::kShowLine) lines.push_back(event.text);
  }
  return lines;
}

std::string RecordingConsole::ScreenRow(int row) const {
  if (row < 0 || row >= rows_) return {};
  std::string text = screen_[static_cast<size_t>(row)];
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased and the result is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> RecordingConsole::Texts() const {
  std::vector<std::string> texts;
  for (const ConsoleEvent& event : events_) {
    if (event.op == ConsoleOp::kShowText) texts.push_back(event.text);
  }
  return texts;
}

}  // namespace platform::testing
