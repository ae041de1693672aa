// Character substitution: each character of a text found in a find set is
// replaced by the character at the same position of a replacement set, or
// deleted where that set is shorter. Touches neither the caller's text nor the
// library's error state.
#pragma once

#include <string>

namespace filelib {

// Texts are read up to their first NUL; a null find set counts as empty and a
// null or omitted replacement set deletes every character of the find set.
std::string CHRSWAP(const char* text, const char* find, const char* replacement = nullptr);

}  // namespace filelib
