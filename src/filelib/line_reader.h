// The line reader: one text line per call from an open handle, under the
// library's line rules (delimiter first, CR and LF dropped, 0x8D/0x8A as CR/LF,
// Ctrl-Z ends the line, NUL becomes a blank). Each call makes exactly one read
// of at most 2048 bytes and one seek back to just after the consumed bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace filelib {

// The next line without its line end. Empty at the end of the file (code 14)
// and on a failed read (the system's code, position unmoved); an empty line
// leaves the code at 0. `maximum` replaces the length setting for this call only.
std::string FREADLINE(int16_t handle, std::optional<int16_t> maximum = std::nullopt);

}  // namespace filelib
