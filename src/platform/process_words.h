// The process's command-line words as the system reads them: words that begin
// with "//" are not arguments and are dropped before the first one is taken.
#pragma once

#include <string>

namespace platform {

// The first word after argv[0] that does not begin with "//"; empty when there
// is none. Never reads past argv[argc - 1]; a null word counts as absent.
std::string FirstArgument(int argc, const char* const* argv);

}  // namespace platform
