// The platform services of the process as one set, and the one global binding
// of them. The program's logic is handed its set: main builds the POSIX one and
// passes it down, tests pass their fakes. The file access library alone reaches
// its services through the binding, since its procedures are free functions
// over one system-wide state: main installs the same set there, and tests
// install theirs for the length of a scope with ScopedServices.
#pragma once

#include "platform/clock.h"
#include "platform/command_runner.h"
#include "platform/console.h"
#include "platform/directory_search.h"
#include "platform/dos_services.h"

namespace platform {

// A set handed to the program's logic has every member set.
struct Services {
  DosServices* dos = nullptr;
  DirectorySearch* directory = nullptr;
  Console* console = nullptr;
  Clock* clock = nullptr;
  CommandRunner* runner = nullptr;
};

// Each service of the process's own POSIX set, created on first use (the
// console chosen by whether a terminal is present).
DosServices& PosixDos();
DirectorySearch& PosixDirectorySearch();
Console& PosixConsole();
Clock& PosixClock();
CommandRunner& PosixRunner();
// The whole POSIX set; the console is made by this call.
Services PosixServices();

// The services installed in the binding. A service that nobody installed is
// the process's POSIX one; in a test build, where a fallback would hide a test
// that forgot its fake (and give it the real terminal), the process ends
// instead, naming the service on standard error. Each accessor is defined
// beside its POSIX implementation, so a program links only the services it uses.
DosServices& TheDos();
DirectorySearch& TheDirectorySearch();
Console& TheConsole();
Clock& TheClock();
CommandRunner& TheRunner();

// The services installed by ScopedServices; null members mean none installed.
Services& InstalledServices();

// Installs the given (non-null) services for the life of the scope.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services saved_;
};

// For the accessors, when `service` is asked for and none is installed: returns
// in the shipped program, whose POSIX service then stands in; in a test build
// it ends the process with a message that names the service.
void FallBackToPosix(const char* service);

}  // namespace platform
