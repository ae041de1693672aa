// Writing a whole text to a file descriptor, for the platform's own streams
// (the plain console, the last words on standard error and output).
#pragma once

#include <string_view>

namespace platform {

// Writes every byte, resuming after interrupted and short writes. Returns 0,
// or the error of the write that stopped it (EPIPE when the reader has gone);
// what was not written is lost.
int WriteAll(int fd, std::string_view bytes);

}  // namespace platform
