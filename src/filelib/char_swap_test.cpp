/*
 * Checks CHRSWAP over a table of texts with their find and replacement sets. The cases cover
 * deletion, null and empty sets, repeated find characters, high bytes, sets cut at a NUL, and
 * texts on either side of 1024 characters. Two more tests check that the caller's text is read
 * only up to its first NUL and left as it was, and that a call keeps the error code a failed
 * FCLOSE left.
 */
#include "filelib/char_swap.h"

#include <gtest/gtest.h>

#include <string>

#include "filelib/error_recording.h"
#include "filelib/error_state.h"
#include "filelib/file_handles.h"
#include "platform/services.h"

namespace filelib {
namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CharSwapTest, ReplacesByFirstPositionAndDeletesBeyondTheReplacements) {
  struct Case {
    const char* label;
    std::string text;
    const char* find;
    const char* replacement;
    std::string expected;
  };
  // In the "aba" row, a maps by its first position to X and b to Y, while Z is never used, so
  // "abcab" gives "XYcXY". The 1024 and 1025 rows sit on the size at which the work area changes
  // from fixed to allocated.
  const Case cases[] = {
      {"slash to backslash", "D:/QWK/IN/", "/", "\\", "D:\\QWK\\IN\\"},
      {"three finds, one replacement", "a-b_c.d-", "-_.", "+", "a+bcd+"},
      {"no replacement set deletes", "a/b\\c/", "/\\", nullptr, "abc"},
      {"empty replacement set deletes", "a/b\\c/", "/\\", "", "abc"},
      {"empty find set", "D:/QWK/", "", "\\", "D:/QWK/"},
      {"missing find set", "D:/QWK/", nullptr, "\\", "D:/QWK/"},
      {"empty text", "", "/", "\\", ""},
      {"repeated find character keeps its first position", "abcab", "aba", "XYZ", "XYcXY"},
      {"high bytes in text and sets", "caf\xE9/\xE9", "\xE9/", "e", "cafee"},
      {"sets end at their first NUL", "a/b;c", "x\0/", "y", "a/b;c"},
      {"1024 characters", Repeat("x/", 512), "/", "\\", Repeat("x\\", 512)},
      {"1025 characters", Repeat("x/", 512) + "/", "/", "\\", Repeat("x\\", 512) + "\\"},
      {"long text with deletions", Repeat("ab/", 1500), "/b", "", Repeat("a", 1500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CHRSWAP(c.text.c_str(), c.find, c.replacement), c.expected);
  }
}

TEST(CharSwapTest, TextEndsAtItsFirstNulAndStaysAsGiven) {
  char text[] = "a/b\0c/d";
  EXPECT_EQ(CHRSWAP(text, "/", "\\"), "a\\b");
  // sizeof counts the literal's final NUL, so minus one compares all seven characters, the
  // embedded NUL included.
  EXPECT_EQ(std::string(text, sizeof text - 1), std::string("a/b\0c/d", 7));
  EXPECT_EQ(CHRSWAP(nullptr, "/", "\\"), "");
}

TEST(CharSwapTest, LeavesTheErrorStateAlone) {
  const platform::ScopedServices host({.dos = &platform::PosixDos()});
  // A fresh state makes the following FCLOSE failure the first of the run, so the system version
  // is asked again.
  ResetLibraryState();
  ASSERT_FALSE(FCLOSE(-1));
  const uint16_t code = FERRCODE();
  ASSERT_NE(code, 0);
  CHRSWAP("a/b", "/", "\\");
  EXPECT_EQ(FERRCODE(), code);
  // The state is reset again so later tests do not see this failure's code.
  ResetLibraryState();
}

}  // namespace
}  // namespace filelib
