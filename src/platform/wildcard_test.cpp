#include "platform/wildcard.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct MatchCase {
  std::string_view pattern;
  std::string_view name;
  bool matches;
};

TEST(WildcardMatchTest, Table) {
  const MatchCase cases[] = {
      // The packet pattern: any case, any dots before the extension, whole name only.
      {"*.qwk", "MAIL.QWK", true},
      {"*.qwk", "mail.qwk", true},
      {"*.QWK", "Mail.Qwk", true},
      {"*.qwk", "a.b.qwk", true},
      {"*.qwk", "mail.qwk.bak", false},
      {"*.qwk", "mailqwk", false},
      {"*.qwk", "qwk", false},
      {"*.qwk", ".qwk", true},
      {"*.qwk", "mail.qw", false},
      // Names without wildcards still ignore case.
      {"MERVA.LOG", "merva.log", true},
      {"set1.qz", "SET1.QZ", true},
      {"set1.qz", "set1.qzx", false},
      {"set1.qz", "xset1.qz", false},
      // Case folding is ASCII letters only: "[" and "{" differ by the case bit, and so do bytes above 0x7F.
      {"[", "{", false},
      {"@", "`", false},
      {"\xC4.qwk", "\xE4.qwk", false},
      // "?" is exactly one character, any character.
      {"?", "a", true},
      {"?", ".", true},
      {"?", "", false},
      {"?", "ab", false},
      {"??.qwk", "ab.qwk", true},
      {"??.qwk", "a.qwk", false},
      {"??.qwk", "abc.qwk", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      // "*" runs, including empty runs and neighbouring stars.
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"**", "x", true},
      {"*?*", "", false},
      {"*?*", "x", true},
      {"a*", "a", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      // A star that must give back what it first took.
      {"*ab", "aab", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},
      {"a*b*c", "acb", false},
      {"*.*", "noext", false},
      {"*.*", "one.ext", true},
      // Empty pattern and empty name.
      {"", "", true},
      {"", "a", false},
      {"a", "", false},
      // Brackets are literal: no character classes.
      {"set[ab].qwk", "set[ab].qwk", true},
      {"SET[AB].QWK", "set[ab].qwk", true},
      {"set[ab].qwk", "seta.qwk", false},
      {"set[ab].qwk", "setb.qwk", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches)
        << "pattern \"" << c.pattern << "\", name \"" << c.name << "\"";
  }
}

// A backtracking matcher that restarts every star explodes on this; the answer
// must come without that (the test's own time limit catches a hang).
TEST(WildcardMatchTest, ManyStarsOverALongNameEnd) {
  const std::string name(20000, 'a');
  EXPECT_FALSE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*b", name));
  EXPECT_TRUE(WildcardMatch("*a*a*a*a*a*a*a*a*a*a*a*a*a", name));
  EXPECT_FALSE(WildcardMatch("*?*?*?*?*?*?*?*?*?*?*?*?.qwk", name));
}

TEST(HasWildcardsTest, Table) {
  const std::pair<std::string_view, bool> cases[] = {
      {"*.qwk", true}, {"set?.qz", true}, {"SET1.QZ", false}, {"", false}, {"set[ab].qwk", false},
  };
  for (const auto& [pattern, expected] : cases) EXPECT_EQ(HasWildcards(pattern), expected) << pattern;
}

}  // namespace
}  // namespace platform
