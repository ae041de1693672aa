/*
 * Calls write until every byte is out, retrying on EINTR. Any other failure returns its errno, and
 * a zero-byte write returns 0.
 */
#include "platform/write_all.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

int WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? errno : 0;
    }
  }
  return 0;
}

}  // namespace platform
