#include "platform/standard_streams.h"

#include <unistd.h>

#include <string>

#include "platform/console.h"
#include "platform/posix_console.h"
#include "platform/write_all.h"

namespace platform {

namespace {

void WriteLine(int fd, const std::string& line) {
  HandBackConsole();
  WriteAll(fd, line);
}

}  // namespace

// Names in the text may hold control characters: shown as a console shows them.
void SayOnStandardError(std::string_view text) {
  WriteLine(STDERR_FILENO, "mervanik: " + ShownText(text, LocaleCharset()) + "\n");
}

void SayOnStandardOutput(std::string_view text) { WriteLine(STDOUT_FILENO, ShownText(text, LocaleCharset()) + "\n"); }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace platform
