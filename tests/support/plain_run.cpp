/*
 * Starts a program in a new session with standard input from /dev/null, and collects its standard
 * output and standard error from two pipes along with its end status. The constructor forks and
 * makes both read ends non-blocking. Finish polls both pipes until each reaches end of file or the
 * deadline passes, kills the program at the deadline, and then reaps it. The destructor kills and
 * reaps a started program whose Finish was never called.
 */
#include "support/plain_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::testing {

namespace {

// Reads what is there; false at end of file or on an error.
bool Drain(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN means the pipe is empty for now, so the fd stays open. End of file or any other
      // error returns false, and the caller then closes the fd.
      return n < 0 && errno == EAGAIN;
    }
  }
}

}  // namespace

PlainProcess::PlainProcess(const Launch& launch) {
  const ChildImage image(launch, {});
  int out_pipe[2];
  int err_pipe[2];
  // On any failure before the fork, pid_ stays -1, so Finish returns an empty run.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in < 0 || dup2(null_in, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) {
      _exit(127);
    }
    image.Exec();
  }
  // The parent closes the write ends so that each read end reaches end of file once the program
  // and anything it started have closed theirs.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return;
  }
  pid_ = pid;
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

PlainProcess::~PlainProcess() {
  if (pid_ > 0 && !finished_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
  }
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

PlainRun PlainProcess::Finish(std::chrono::milliseconds timeout) {
  PlainRun run;
  if (pid_ < 0 || finished_) return run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int* open_fds[2] = {&out_fd_, &err_fd_};
  std::string* sinks[2] = {&run.out, &run.err};
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.status.timed_out = true;
      break;
    }
    struct pollfd fds[2];
    // A closed fd is -1, which poll skips.
    for (int i = 0; i < 2; ++i) fds[i] = {*open_fds[i], POLLIN, 0};
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (*open_fds[i] >= 0 && fds[i].revents != 0 && !Drain(*open_fds[i], *sinks[i])) {
        close(*open_fds[i]);
        *open_fds[i] = -1;
      }
    }
  }
  // A killed program is still waited for, so it leaves no zombie. timed_out is saved and set again
  // because StatusFromWait builds a fresh status.
  if (run.status.timed_out) kill(pid_, SIGKILL);
  int wait_status = 0;
  while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {}
  finished_ = true;
  const bool timed_out = run.status.timed_out;
  run.status = StatusFromWait(wait_status);
  run.status.timed_out = timed_out;
  return run;
}

PlainRun RunWithoutTerminal(const Launch& launch, std::chrono::milliseconds timeout) {
  return PlainProcess(launch).Finish(timeout);
}

}  // namespace platform::testing
