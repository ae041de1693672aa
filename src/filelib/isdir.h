// The directory test: asks the system to make a path the current directory of
// its drive and puts the previous one back, so the test leaves no trace; the
// current drive never changes. At most four service calls.
#pragma once

namespace filelib {

// True when the first blank-delimited word of `path` (leading blanks skipped)
// names an existing directory. False, with the refused change's code in the
// error state, otherwise. An empty path is false with code 3 (path not found),
// as the system refuses it, without asking the system to change to it.
bool ISDIR(const char* path);

}  // namespace filelib
