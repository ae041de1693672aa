#include "platform/plain_console.h"

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/break_signals.h"
#include "platform/write_all.h"

namespace platform {

PlainConsole::PlainConsole(int fd, Charset charset) : fd_(fd), charset_(charset), sink_(SinkOf(fd)) {}

PlainConsole::Sink PlainConsole::SinkOf(int fd) {
  // A descriptor that cannot be looked at is taken for a pipe, the one kind
  // that asks for care.
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISFIFO(status.st_mode)) return Sink::kPipe;
  if (S_ISSOCK(status.st_mode)) return Sink::kSocket;
  struct stat null_device {};
  if (S_ISCHR(status.st_mode) && stat("/dev/null", &null_device) == 0 && S_ISCHR(null_device.st_mode) &&
      status.st_rdev == null_device.st_rdev) {
    return Sink::kNull;
  }
  return Sink::kPlain;
}

void PlainConsole::ShowLine(std::string_view text) {
  if (sink_ == Sink::kNull) return CheckBreak();
  // The open line's end goes out with the new line, in one write.
  std::string bytes;
  if (line_open_) {
    bytes = std::move(held_);
    bytes += '\n';
  }
  held_.clear();
  bytes += ShownText(text, charset_);
  // A line that could not be written (a full disk) has nothing to end later.
  line_open_ = Write(bytes);
  CheckBreak();
}

void PlainConsole::ShowText(std::string_view text) {
  if (line_open_) held_ += ShownText(text, charset_);
  CheckBreak();
}

void PlainConsole::CheckBreak() {
  if (!ProcessBreaks().Pending()) return;
  HandBack();
  EndWithBreak();
}

void PlainConsole::HandBack() {
  if (line_open_) Write(held_ + "\n");
  held_.clear();
  line_open_ = false;
}

bool PlainConsole::Write(std::string_view bytes) {
  // Other failures (a full disk, a closed descriptor) lose the line silently.
  const int saved_errno = errno;
  bool written = false;
  switch (sink_) {
    case Sink::kPlain: written = WriteAll(fd_, bytes) == 0; break;
    case Sink::kSocket: written = SendAll(bytes); break;
    case Sink::kPipe: written = WriteHoldingPipeSignal(bytes); break;
    case Sink::kNull: written = true; break;
  }
  errno = saved_errno;
  return written;
}

bool PlainConsole::SendAll(std::string_view bytes) {
  // A reader gone from a socket is an error of the send, not a signal.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == ENOTSOCK && done == 0) {
      // No longer a socket: written with the care a pipe needs.
      return WriteHoldingPipeSignal(bytes);
    } else {
      return false;
    }
  }
  return true;
}

bool PlainConsole::WriteHoldingPipeSignal(std::string_view line) {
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
  const int failure = WriteAll(fd_, line);
  const bool broken_pipe = failure == EPIPE;
  if (broken_pipe && !pending_before) {
    const timespec no_wait{};
    sigtimedwait(&pipe_only, nullptr, &no_wait);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return failure == 0;
}

}  // namespace platform
