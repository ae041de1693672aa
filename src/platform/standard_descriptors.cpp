#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

ClosedAtStart OpenClosedStandardDescriptors() {
  ClosedAtStart closed;
  bool* const was_closed[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    *was_closed[fd] = true;
    // open() takes the lowest free number, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
  return closed;
}

}  // namespace platform
