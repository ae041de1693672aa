// The operator's last words, on standard error and standard output: each
// written after the terminal has been handed back, so that on a terminal they
// land below the console's lines and never among them.
#pragma once

#include <string_view>

namespace platform {

// Hands the terminal back (when the console is one) and writes "mervanik: ",
// the text and a newline on standard error; a stream that cannot be written
// loses the line silently.
void SayOnStandardError(std::string_view text);

// The same on standard output, without the program's name.
void SayOnStandardOutput(std::string_view text);

// True when standard output is a terminal: somebody is likely watching the run.
bool StandardOutputIsTerminal();

}  // namespace platform
