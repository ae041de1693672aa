// Fuzzes CHRSWAP against a model of its rule: each character of the text found
// in the find set is replaced by the replacement set's character at the position
// of its first occurrence there, or deleted where that set is shorter. Input: a
// separator byte, then fields: options, text, find set, replacement set. Options:
// "F" passes no find set (null), "R" a null replacement set, "O" omits it. Every
// text is read up to its first NUL, so NULs inside a field test that too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filelib/char_swap.h"
#include "fuzz_input.h"

namespace {

using fuzz::Shown;
using fuzz::UpToNul;

std::string Model(std::string_view text, std::string_view find, std::string_view replacement) {
  std::string result;
  for (const char c : UpToNul(text)) {
    std::size_t i = 0;
    const std::string_view finds = UpToNul(find);
    while (i < finds.size() && finds[i] != c) ++i;
    if (i == finds.size()) {
      result.push_back(c);
    } else if (i < UpToNul(replacement).size()) {
      result.push_back(UpToNul(replacement)[i]);
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fields = fuzz::Fields(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  fields.resize(4);
  const std::string& options = fields[0];
  const bool null_find = options.find('F') != std::string::npos;
  const bool null_replacement = options.find('R') != std::string::npos;
  const bool omitted = options.find('O') != std::string::npos;

  // Copies, so that a write through the arguments would show.
  const std::string text = fields[1];
  const std::string find = null_find ? std::string() : fields[2];
  const std::string replacement = null_replacement || omitted ? std::string() : fields[3];

  const std::string result = omitted ? filelib::CHRSWAP(fields[1].c_str(), null_find ? nullptr : fields[2].c_str())
                                     : filelib::CHRSWAP(fields[1].c_str(), null_find ? nullptr : fields[2].c_str(),
                                                        null_replacement ? nullptr : fields[3].c_str());
  const std::string expected = Model(text, find, replacement);

  const std::string context = "CHRSWAP(" + Shown(UpToNul(text)) + ", " + (null_find ? "null" : Shown(UpToNul(find))) +
                              ", " +
                              (omitted            ? "omitted"
                               : null_replacement ? "null"
                                                  : Shown(UpToNul(replacement))) +
                              ")";
  FUZZ_CHECK(result == expected, context + " gave " + Shown(result) + ", expected " + Shown(expected));
  FUZZ_CHECK(result.size() <= UpToNul(text).size(), context + " grew the text");
  FUZZ_CHECK(fields[1] == text && (null_find || fields[2] == find) &&
                 (null_replacement || omitted || fields[3] == replacement),
             context + " changed an argument");
  return 0;
}
