// The process's own console (PosixConsole() in services.h), beyond the
// Console interface: what the process as a whole does with it at its end.
#pragma once

namespace platform {

// Hands the process's own console back now, as the end of the process would
// (Console::HandBack), for a last message on standard error or output that
// must come below the console's lines; a terminal console reads no more keys
// afterwards. Nothing when the process has made no console.
void HandBackConsole();

}  // namespace platform
