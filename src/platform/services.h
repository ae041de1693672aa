// The platform services of the process, in one place. The program's logic and
// the file access library reach the host only through these. The executable
// installs the POSIX implementations at start; tests install fakes for the
// length of a scope with ScopedServices.
#pragma once

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/dos_services.h"

namespace platform {

struct Services {
  DosServices* dos = nullptr;
  DirectorySearch* directory = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;
  CommandRunner* runner = nullptr;
};

// The services in force. A service that nobody installed is the process's POSIX
// one, created on first use (the console chosen by whether a terminal is present).
// Each accessor is defined beside its POSIX implementation, so a program links
// only the services it uses.
DosServices& Dos();
DirectorySearch& Directory();
Console& TheConsole();
Clock& TheClock();
CommandRunner& Runner();

// Each service of the process's own POSIX set, created on first use.
DosServices& PosixDos();
DirectorySearch& PosixDirectorySearch();
Console& PosixConsole();
Clock& PosixClock();
CommandRunner& PosixRunner();

// The services installed by ScopedServices; null members mean "the POSIX one".
Services& InstalledServices();

// Replaces the given (non-null) services for the life of the scope.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services saved_;
};

// The DOS command runner operations on the current runner (defined with the runner).
bool OVERLAY(const Command& command);
int O_ERRLEVEL();
bool O_RAN();
// Why the last command reached no exit status (kNone when it did).
NoStatus O_NOSTATUS();

}  // namespace platform
