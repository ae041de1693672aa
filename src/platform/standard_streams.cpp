#include "platform/standard_streams.h"

#include <errno.h>
#include <unistd.h>

#include <string>

#include "platform/console.h"

namespace platform {

namespace {

void WriteLine(int fd, const std::string& line) {
  HandBackTerminal();
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace

// Names in the text may hold control characters: shown as a console shows them.
void SayOnStandardError(std::string_view text) {
  WriteLine(STDERR_FILENO, "mervanik: " + ShownText(text, LocaleCharset()) + "\n");
}

void SayOnStandardOutput(std::string_view text) {
  WriteLine(STDOUT_FILENO, ShownText(text, LocaleCharset()) + "\n");
}

}  // namespace platform
