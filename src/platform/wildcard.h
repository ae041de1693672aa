// DOS wildcard matching, the one place it is done: "*" matches any run of
// characters, "?" any one character, and letters match ignoring ASCII case.
// The whole name must match; every other character, brackets included, is literal.
#pragma once

#include <string_view>

namespace platform {

// True when `name` matches `pattern` from its first character to its last.
// Takes time proportional to the product of the lengths at worst, never more.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// True when `pattern` holds a "*" or a "?".
bool HasWildcards(std::string_view pattern);

}  // namespace platform
