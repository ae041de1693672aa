#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/testing/scoped_env.h"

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

TEST(ShownTextTest, C1ControlsBecomeQuestionMarksInEitherCharset) {
  struct Case {
    std::string text;
    std::string utf8;         // as shown in a UTF-8 locale
    std::string single_byte;  // as shown with one byte a character
  };
  const Case cases[] = {
      {"MAIL.QWK", "MAIL.QWK", "MAIL.QWK"},
      {"a\x1b[2J\x7f", "a?[2J?", "a?[2J?"},  // C0 controls and DEL, as Printable
      // U+0080, U+009B (CSI) and U+009F; U+00A0 and U+00E9 are printable.
      {"\xc2\x80\xc2\x9b"
       "2J\xc2\x9f",
       "??2J?", "\xc2?\xc2?2J\xc2?"},
      {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},
      // Raw C1 bytes: a lone continuation byte in UTF-8, a control in one byte.
      {"a\x9b"
       "2J\x80",
       "a?2J?", "a?2J?"},
      // Code page bytes from 0xA0 up pass in one byte a character; in UTF-8 they
      // are no well-formed sequence.
      {"\xe9t\xe9\xff", "?t??", "\xe9t\xe9\xff"},
      // Overlong forms of "\x1b" and of U+009B, a surrogate, a cut-off sequence.
      {"\xc0\x9b\xe0\x82\x9b", "?????", "\xc0?\xe0??"},
      {"\xed\xa0\x80|\xe2\x82", "???|??", "\xed\xa0?|\xe2?"},
      // Three- and four-byte characters pass whole: the euro sign, U+1F600.
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2?\xac\xf0???"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownText(c.text, Charset::kUtf8), c.utf8) << "text: " << c.text;
    EXPECT_EQ(ShownText(c.text, Charset::kSingleByte), c.single_byte) << "text: " << c.text;
  }
}

// Every text of two bytes, each put between two letters: whatever the bytes,
// no C0 or C1 control and no DEL reaches the terminal.
TEST(ShownTextTest, NoTwoByteTextLetsAControlThrough) {
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      const std::string text = {'a', static_cast<char>(first), static_cast<char>(second), 'z'};
      const std::string utf8 = ShownText(text, Charset::kUtf8);
      const std::string single_byte = ShownText(text, Charset::kSingleByte);
      for (size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const bool c1 = byte == 0xC2 && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xE0) == 0x80;
        ASSERT_FALSE(byte < 0x20 || byte == 0x7F || c1) << std::hex << first << " " << second;
      }
      for (char c : single_byte) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_FALSE(byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) << std::hex << first << " " << second;
      }
      ASSERT_EQ(single_byte.size(), text.size());
    }
  }
}

// The three locale variables as a test case gives them ("" unset).
testing::ScopedEnv LocaleVariables(const char* lc_all, const char* lc_ctype, const char* lang) {
  auto value = [](const char* v) { return *v == '\0' ? std::nullopt : std::optional<std::string>(v); };
  return testing::ScopedEnv(
      testing::ScopedEnv::Values{{"LC_ALL", value(lc_all)}, {"LC_CTYPE", value(lc_ctype)}, {"LANG", value(lang)}});
}

TEST(LocaleCharsetTest, TakesTheCharacterSetOfTheLocaleInForce) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    Charset charset;
  };
  const Case cases[] = {
      {"", "", "", Charset::kSingleByte},  // no locale: C
      {"", "", "C.UTF-8", Charset::kUtf8},
      {"", "", "POSIX", Charset::kSingleByte},
      {"", "C", "C.UTF-8", Charset::kSingleByte},  // LC_CTYPE before LANG
      {"C.UTF-8", "C", "C", Charset::kUtf8},       // LC_ALL before both
      {"POSIX", "C.UTF-8", "", Charset::kSingleByte},
      // Locales that may not be installed here: their names decide.
      {"", "", "en_US.UTF-8", Charset::kUtf8},
      {"", "xx_YY.utf8@mervanik", "", Charset::kUtf8},
      {"", "", "xx_YY.ISO-8859-15", Charset::kSingleByte},
      {"", "", "xx_YY", Charset::kSingleByte},
  };
  for (const Case& c : cases) {
    const testing::ScopedEnv variables = LocaleVariables(c.lc_all, c.lc_ctype, c.lang);
    EXPECT_EQ(LocaleCharset(), c.charset) << "LC_ALL=" << c.lc_all << " LC_CTYPE=" << c.lc_ctype << " LANG=" << c.lang;
  }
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
