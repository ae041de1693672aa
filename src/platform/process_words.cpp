/*
 * Picks the process's first real argument, skipping words that start with "//".
 */
#include "platform/process_words.h"

#include <string_view>

namespace platform {

std::string FirstArgument(int argc, const char* const* argv) {
  if (argv == nullptr) return {};
  for (int i = 1; i < argc; ++i) {
    // A null word ends the scan.
    if (argv[i] == nullptr) break;
    std::string_view word = argv[i];
    if (!word.starts_with("//")) return std::string(word);
  }
  return {};
}

}  // namespace platform
