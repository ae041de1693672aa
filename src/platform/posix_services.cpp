/*
 * Gathers the process's POSIX services into one Services set, with every member set.
 */
#include "platform/services.h"

namespace platform {

Services PosixServices() {
  return {.dos = &PosixDos(),
          .directory = &PosixDirectorySearch(),
          .console = &PosixConsole(),
          .clock = &PosixClock(),
          .runner = &PosixRunner()};
}

}  // namespace platform
