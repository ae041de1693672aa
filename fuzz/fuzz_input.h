// What every harness shares: a check that aborts (so libFuzzer keeps the input
// as a crash) with a readable message, and the field layout most harnesses use.
// An input's first byte is its own separator, so a field may hold any other byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Printable form of a byte string for a mismatch report.
inline std::string Shown(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      text.push_back(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
      text += escaped;
    }
  }
  return text + "\"";
}

[[noreturn]] inline void Fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::abort();
}

// Aborts with the condition and `detail` (a std::string) when the condition is false.
#define FUZZ_CHECK(condition, detail)                                         \
  do {                                                                        \
    if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)

// The fields of an input laid out as: separator byte, then fields separated by
// it. At most `most` fields: the last one takes the rest, separators included.
// An empty input has no fields; the separator alone is one empty field.
inline std::vector<std::string> Fields(std::string_view input, std::size_t most) {
  std::vector<std::string> fields;
  if (input.empty() || most == 0) return fields;
  const char separator = input[0];
  std::string_view rest = input.substr(1);
  while (fields.size() + 1 < most) {
    const std::size_t at = rest.find(separator);
    if (at == std::string_view::npos) break;
    fields.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  fields.emplace_back(rest);
  return fields;
}

inline std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace fuzz
