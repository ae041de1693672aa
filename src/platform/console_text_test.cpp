#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace platform {
namespace {

TEST(PrintableTest, ControlBytesBecomeQuestionMarks) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"MAIL.QWK", "MAIL.QWK"},
      {" ~", " ~"},                     // 0x20 and 0x7E are printable
      {std::string("a\0b", 3), "a?b"},  // NUL inside the text is kept as one "?"
      {"\x1b[2J", "?[2J"},              // an escape sequence loses its ESC
      {"tab\there\r\n", "tab?here??"},
      {"\x1f\x7f", "??"},                // last control byte and DEL
      {"\x80\xe9\xff", "\x80\xe9\xff"},  // code page bytes pass unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << "text: " << c.text;
}

TEST(RunningProcedureTest, NamesTheInnermostScopeAndRestoresOnExit) {
  EXPECT_STREQ(RunningProcedure::Current(), "MAIN");
  {
    RunningProcedure outer("PROCESSQWK");
    EXPECT_STREQ(RunningProcedure::Current(), "PROCESSQWK");
    {
      RunningProcedure inner("OTHER");
      EXPECT_STREQ(RunningProcedure::Current(), "OTHER");
    }
    EXPECT_STREQ(RunningProcedure::Current(), "PROCESSQWK");
  }
  EXPECT_STREQ(RunningProcedure::Current(), "MAIN");
}

}  // namespace
}  // namespace platform
