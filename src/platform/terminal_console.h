// The console on the controlling terminal, driven through terminfo. While it
// exists the terminal reads keys one by one without echo, Ctrl-C stays the
// interrupt signal and Ctrl-S arrives as a key; on every way out of the process
// (exit, a break, SIGTERM, SIGHUP, SIGQUIT) the terminal gets back its start modes
// and its normal cursor.
#pragma once

#include <memory>

#include "platform/console.h"

namespace platform {

// The console on the process's controlling terminal; null when the process has
// none, or is not in the terminal's foreground (a background job must never be
// stopped for touching the terminal), or when such a console exists already.
std::unique_ptr<Console> OpenTerminalConsole();

}  // namespace platform
