// Fuzzes the DOS wildcard matcher against a dynamic-programming reference, and
// checks the invariants a caller relies on: letters match ignoring ASCII case
// (and only ASCII), a name matches itself taken as a pattern, "*" matches all.
// Input: a separator byte, then the pattern and the name (which takes the rest).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/wildcard.h"

namespace {

using fuzz::Shown;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return Upper(c) != Lower(c); }

// matches[i][j]: the first i pattern characters match the first j name characters.
bool Reference(std::string_view pattern, std::string_view name) {
  std::vector<bool> previous(name.size() + 1, false);
  std::vector<bool> current(name.size() + 1, false);
  previous[0] = true;
  for (std::size_t i = 1; i <= pattern.size(); ++i) {
    const char p = pattern[i - 1];
    current[0] = p == '*' && previous[0];
    for (std::size_t j = 1; j <= name.size(); ++j) {
      if (p == '*') {
        current[j] = previous[j] || current[j - 1];
      } else {
        current[j] = previous[j - 1] && (p == '?' || Upper(p) == Upper(name[j - 1]));
      }
    }
    previous.swap(current);
  }
  return previous[name.size()];
}

// Every ASCII letter flipped to the other case; other bytes untouched.
std::string Flipped(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (IsLetter(c)) c = (Upper(c) == c) ? Lower(c) : Upper(c);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fields = fuzz::Fields(std::string_view(reinterpret_cast<const char*>(data), size), 2);
  fields.resize(2);
  const std::string& pattern = fields[0];
  const std::string& name = fields[1];
  const std::string context = "pattern " + Shown(pattern) + ", name " + Shown(name);

  const bool matched = platform::WildcardMatch(pattern, name);
  FUZZ_CHECK(matched == Reference(pattern, name), context + ": the matcher says " + (matched ? "match" : "no match"));
  FUZZ_CHECK(platform::WildcardMatch(Flipped(pattern), name) == matched, context + ": the pattern's case matters");
  FUZZ_CHECK(platform::WildcardMatch(pattern, Flipped(name)) == matched, context + ": the name's case matters");
  FUZZ_CHECK(platform::WildcardMatch(name, name), context + ": the name does not match itself");
  FUZZ_CHECK(platform::WildcardMatch(pattern, pattern), context + ": the pattern does not match itself");
  FUZZ_CHECK(platform::WildcardMatch("*", name), context + ": \"*\" does not match the name");
  FUZZ_CHECK(platform::WildcardMatch("", name) == name.empty(), context + ": the empty pattern");
  FUZZ_CHECK(platform::HasWildcards(pattern) == (pattern.find_first_of("*?") != std::string::npos),
             context + ": HasWildcards");
  if (matched) {
    FUZZ_CHECK(platform::WildcardMatch(pattern + "*", name + pattern),
               context + ": a trailing \"*\" does not take more");
    FUZZ_CHECK(platform::WildcardMatch("*" + pattern, pattern + name),
               context + ": a leading \"*\" does not take more");
  }
  // A byte above 0x7F never matches its neighbour 0x20 away: case is ASCII only.
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xC0 && b <= 0xDE) {
      const char other = static_cast<char>(b + 0x20);
      FUZZ_CHECK(!platform::WildcardMatch(std::string_view(&other, 1), std::string_view(&c, 1)),
                 context + ": a non-ASCII byte matched as a letter");
    }
  }
  return 0;
}
