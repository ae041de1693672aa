/*
 * Tests that RecordingConsole logs each operation with the row it lands on, shows rows as a
 * terminal would, scrolls at the bottom and wraps at its width.
 */
#include "platform/testing/recording_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {
namespace {

TEST(RecordingConsoleTest, RecordsOperationsInOrderWithTheRowEachLineLandsOn) {
  RecordingConsole console;
  EXPECT_TRUE(console.CursorVisible());
  console.Clear();
  console.MoveTo(0, 0);
  console.MoveTo(1, 0);
  // After MoveTo(1, 0) this line is recorded on row 2, because each ShowLine goes to the row below
  // the cursor.
  console.ShowLine("Mervanik 1.0");
  console.ShowLine("second\x01");
  console.HideCursor();
  EXPECT_FALSE(console.CursorVisible());
  console.MoveTo(4, 0);
  console.ShowLine("Processing A.QWK...");
  console.ShowCursor();
  EXPECT_TRUE(console.CursorVisible());
  const std::vector<ConsoleEvent> expected = {
      {ConsoleOp::kClear},
      {ConsoleOp::kMoveTo, 0, 0},
      {ConsoleOp::kMoveTo, 1, 0},
      {ConsoleOp::kShowLine, 2, 0, "Mervanik 1.0"},
      {ConsoleOp::kShowLine, 3, 0, "second\x01"},  // recorded as given
      {ConsoleOp::kHideCursor},
      {ConsoleOp::kMoveTo, 4, 0},
      {ConsoleOp::kShowLine, 5, 0, "Processing A.QWK..."},
      {ConsoleOp::kShowCursor},
  };
  EXPECT_EQ(console.Events(), expected);
  EXPECT_EQ(console.Lines(), (std::vector<std::string>{"Mervanik 1.0", "second\x01", "Processing A.QWK..."}));
  // The control byte stays raw in the events and lines but shows as "?" on the screen row.
  EXPECT_EQ(console.ScreenRow(3), "second?");  // shown as the terminal shows it
  EXPECT_EQ(console.ScreenRow(5), "Processing A.QWK...");
  EXPECT_EQ(console.CursorRow(), 5);
  // Column 19 is the length of "Processing A.QWK...", where the cursor is left.
  EXPECT_EQ(console.CursorColumn(), 19);
}

TEST(RecordingConsoleTest, LastRowScrollsTheScreenUp) {
  RecordingConsole console(4, 20);
  console.Clear();
  for (const char* line : {"one", "two", "three", "four", "five"}) console.ShowLine(line);
  // Rows 1..3 took "one".."three"; "four" and "five" each scrolled by one.
  EXPECT_EQ(console.ScreenRow(0), "two");
  EXPECT_EQ(console.ScreenRow(1), "three");
  EXPECT_EQ(console.ScreenRow(2), "four");
  EXPECT_EQ(console.ScreenRow(3), "five");
  // Once the screen scrolls, each new line is recorded on the bottom row, 3.
  EXPECT_EQ(console.Events().back().row, 3);
}

TEST(RecordingConsoleTest, LongTextWrapsAndAFullRowTakesNoBlankRowAfterIt) {
  struct Case {
    std::string text;
    std::vector<std::string> rows;  // rows 1.. of the screen after the text and a "next" line
  };
  // With 10 columns, 25 bytes wrap into rows of 10, 10 and 5, exactly 20 fill two rows with "next"
  // right after them, and empty text still takes a row.
  const Case cases[] = {
      {std::string(25, 'a'), {"aaaaaaaaaa", "aaaaaaaaaa", "aaaaa", "next"}},
      {std::string(10, 'b'), {"bbbbbbbbbb", "next"}},
      {std::string(20, 'c'), {"cccccccccc", "cccccccccc", "next"}},
      {"", {"", "next"}},
  };
  for (const Case& c : cases) {
    // Eight rows leave room for the longest case plus "next".
    RecordingConsole console(8, 10);
    console.Clear();
    console.ShowLine(c.text);
    console.ShowLine("next");
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(console.ScreenRow(static_cast<int>(i) + 1), c.rows[i]) << c.text.size() << " bytes, row " << i + 1;
    }
  }
}

}  // namespace
}  // namespace platform::testing
