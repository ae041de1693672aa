#include "platform/plain_console.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/break_signals.h"
#include "platform/write_all.h"

namespace platform {

void PlainConsole::ShowLine(std::string_view text) {
  if (line_open_) Write("\n");
  // A line that could not be written (a full disk) has nothing to end later.
  line_open_ = Write(ShownText(text, charset_));
  CheckBreak();
}

void PlainConsole::ShowText(std::string_view text) {
  if (line_open_) line_open_ = Write(ShownText(text, charset_));
  CheckBreak();
}

void PlainConsole::CheckBreak() {
  if (!ProcessBreaks().Pending()) return;
  HandBack();
  EndWithBreak();
}

void PlainConsole::HandBack() {
  if (line_open_) Write("\n");
  line_open_ = false;
}

bool PlainConsole::Write(const std::string& line) {
  // SIGPIPE is held back during the write and a SIGPIPE that the write itself
  // raised is taken off again: a closed pipe on standard output must not end an
  // unattended run halfway through its packets.
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool pending_before = sigismember(&pending, SIGPIPE) == 1;
  sigset_t saved;
  sigprocmask(SIG_BLOCK, &pipe_only, &saved);
  const int saved_errno = errno;
  // Other failures (a full disk, a closed descriptor) lose the line silently.
  const int failure = WriteAll(fd_, line);
  const bool broken_pipe = failure == EPIPE;
  if (broken_pipe && !pending_before) {
    const timespec no_wait{};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  errno = saved_errno;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return failure == 0;
}

}  // namespace platform
