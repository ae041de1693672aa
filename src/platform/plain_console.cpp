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
  EndOpenLine();
  if (!quiet_) Write(ShownText(text, charset_) + "\n");
  CheckBreak();
}

void PlainConsole::ShowPacketLine(std::string_view text) {
  EndOpenLine();
  open_line_ = ShownText(text, charset_);
  open_line_written_ = !quiet_;
  if (open_line_written_) Write(open_line_);
  CheckBreak();
}

void PlainConsole::ShowVerdict(std::string_view verdict, bool needs_attention) {
  if (open_line_.empty()) return;
  const std::string tail = " " + ShownText(verdict, charset_) + "\n";
  if (open_line_written_) {
    Write(tail);
  } else if (needs_attention) {
    Write(open_line_ + tail);
  }
  open_line_.clear();
  open_line_written_ = false;
  CheckBreak();
}

void PlainConsole::CheckBreak() {
  if (!BreakPending()) return;
  EndOpenLine();
  EndWithBreak();
}

void PlainConsole::EndOpenLine() {
  if (open_line_written_) Write("\n");
  open_line_.clear();
  open_line_written_ = false;
}

void PlainConsole::Write(const std::string& line) {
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
  const bool broken_pipe = WriteAll(fd_, line) == EPIPE;
  if (broken_pipe && !pending_before) {
    const timespec no_wait{};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  errno = saved_errno;
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace platform
