#include "filelib/char_swap.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace filelib {
namespace {

constexpr std::size_t kFixedText = 1024;

std::string_view UpToNul(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

}  // namespace

std::string CHRSWAP(const char* text, const char* find, const char* replacement) {
  const std::string_view source = UpToNul(text);
  const std::string_view finds = UpToNul(find);
  const std::string_view replacements = UpToNul(replacement);

  // Texts up to 1024 characters are rewritten in a fixed area; longer ones in an
  // area of their own that goes when the call returns.
  std::array<char, kFixedText + 2> fixed;
  std::unique_ptr<char[]> allocated;
  char* work = fixed.data();
  if (source.size() > kFixedText) {
    allocated = std::make_unique<char[]>(source.size() + 1);
    work = allocated.get();
  }

  std::size_t length = 0;
  for (const char c : source) {
    const std::size_t position = finds.find(c);
    if (position == std::string_view::npos) {
      work[length++] = c;
    } else if (position < replacements.size()) {
      work[length++] = replacements[position];
    }
  }
  return std::string(work, length);
}

}  // namespace filelib
