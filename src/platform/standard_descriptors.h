// The process's standard descriptors at start-up. A service manager or a cron
// set-up may start the program with some of 0, 1 and 2 closed; the first file
// it opened would then take that number, and console lines meant for standard
// output would land in it (in MERVA.LOG, say).
#pragma once

namespace platform {

// Opens the null device on each of descriptors 0, 1 and 2 that is closed.
// Call it first thing in main, before anything opens a file.
void OpenClosedStandardDescriptors();

}  // namespace platform
