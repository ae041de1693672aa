// The process's standard descriptors at start-up. A service manager or a cron
// set-up may start the program with some of 0, 1 and 2 closed; the first file
// it opened would then take that number, and console lines meant for standard
// output would land in it (in MERVA.LOG, say).
#pragma once

namespace platform {

// Which of descriptors 0, 1 and 2 were closed when the process started.
struct ClosedAtStart {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens the null device on each of descriptors 0, 1 and 2 that is closed, and
// says which those were: a run may write its lines into the null device, but a
// text that was asked for (the help, the version) has not reached anybody.
// Call it first thing in main, before anything opens a file.
ClosedAtStart OpenClosedStandardDescriptors();

}  // namespace platform
