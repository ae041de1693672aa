#include "support/pty_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <fstream>

namespace platform::testing {

namespace {

// Picks the length by range: one byte below 0x80, two below 0x800, three below 0x10000, else four.
// For example, U+00E9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The text of a row of cells, an empty cell read as a blank, trailing blanks removed.
std::string CellsText(int count, const std::function<VTermScreenCell(int)>& cell_at) {
  std::string text;
  for (int column = 0; column < count; ++column) {
    const VTermScreenCell cell = cell_at(column);
    if (cell.chars[0] == 0) {
      text += ' ';
    } else {
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) AppendUtf8(text, cell.chars[i]);
    }
    // A wide character also covers the following cells, so they are skipped. A two-column
    // character at column 3 moves the loop on to column 5.
    if (cell.width > 1) column += cell.width - 1;
  }
  // On an all-blank or empty text, find_last_not_of gives npos, npos + 1 wraps to 0, and the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TerminalModes ModesOf(const struct termios& t) { return {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag}; }

// Retries on EINTR and on EAGAIN (the master is non-blocking, so this spins until the terminal
// takes more input). Any other error stops writing and leaves the rest unwritten.
void WriteAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      return;
    }
  }
}

// In the child, after it has the terminal: a stand-in shell that starts the
// program as a job in a process group of its own, in the terminal's foreground,
// reports the program's pid on `report`, waits for it (a stop does not end the
// wait) and ends as the program ended. Meanwhile it takes a shell's job
// commands from `commands`: 'f' (fg) gives the job the terminal and continues
// it, 'b' (bg) takes the terminal for the shell and continues the job behind
// it. Only async-signal-safe calls.
[[noreturn]] void RunAsJob(const ChildImage& image, int report, int commands) {
  // The limit is inherited by the program, so a signal that would dump core leaves no core file.
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // SIGTTOU is blocked so that tcsetpgrp from a process outside the terminal's foreground group
  // does not stop the caller.
  sigset_t tty_output;
  sigemptyset(&tty_output);
  sigaddset(&tty_output, SIGTTOU);
  sigprocmask(SIG_BLOCK, &tty_output, nullptr);
  const pid_t program = fork();
  if (program < 0) _exit(127);
  if (program == 0) {
    close(report);
    close(commands);
    // Both sides set the group and the foreground, as shells do, so that the
    // program never runs before it has the terminal.
    setpgid(0, 0);
    tcsetpgrp(STDIN_FILENO, getpid());
    image.Exec();
  }
  setpgid(program, program);
  tcsetpgrp(STDIN_FILENO, program);
  const int pid = program;
  // The pid goes out as the raw bytes of an int. The parent accepts it only when it reads exactly
  // sizeof(int) bytes.
  WriteAll(report, reinterpret_cast<const char*>(&pid), sizeof pid);
  close(report);
  int wait_status = 0;
  for (;;) {
    // WNOHANG together with a 10 ms poll lets one loop notice both the job's end and a command.
    // Without WUNTRACED a stop is not reported, so the wait goes on.
    const pid_t waited = waitpid(program, &wait_status, WNOHANG);
    if (waited == program) break;
    if (waited < 0 && errno != EINTR) _exit(127);
    struct pollfd command = {commands, POLLIN, 0};
    // Once commands is -1, poll ignores it and just sleeps 10 ms, so only the job's end is
    // checked.
    if (poll(&command, 1, 10) <= 0) continue;
    char word = 0;
    if (read(commands, &word, 1) != 1) {
      commands = -1;  // the session is gone: only the job's end is waited for
      continue;
    }
    // 'f' gives the foreground to the program's group, and any other byte gives it to the shell's
    // own group. Either way the whole group gets SIGCONT.
    tcsetpgrp(STDIN_FILENO, word == 'f' ? program : getpgrp());
    kill(-program, SIGCONT);
  }
  // To end as the program ended, the shell raises the same signal with the default action and the
  // signal unblocked, so the parent's waitpid sees it. If that does not end the shell, _exit
  // passes on the exit code, or 127.
  if (WIFSIGNALED(wait_status)) {
    const int signal_number = WTERMSIG(wait_status);
    signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
  }
  _exit(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 127);
}

}  // namespace

bool TerminalModes::Canonical() const { return (local & ICANON) != 0; }
bool TerminalModes::Echo() const { return (local & ECHO) != 0; }
bool TerminalModes::Signals() const { return (local & ISIG) != 0; }
bool TerminalModes::FlowControl() const { return (input & IXON) != 0; }

struct PtySession::Screen {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;

  Screen(PtySession* session, int rows, int columns, bool utf8) {
    // The callback table is built once and shared. Each session passes itself as `user`, so the
    // static callbacks reach that session's fields.
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &Screen::OnProperty;
      c.sb_pushline = &Screen::OnScrollOff;
      return c;
    }();
    vt = vterm_new(rows, columns);
    vterm_set_utf8(vt, utf8 ? 1 : 0);
    vterm_output_set_callback(vt, &Screen::OnAnswer, session);
    screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &callbacks, session);
    vterm_screen_reset(screen, 1);
  }
  ~Screen() { vterm_free(vt); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  static int OnProperty(VTermProp property, VTermValue* value, void* user) {
    if (property == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursor_visible_ = value->boolean;
    return 1;
  }

  // Rows are appended in the order libvterm pushes them off the top, which makes ScrolledOff
  // oldest first.
  static int OnScrollOff(int columns, const VTermScreenCell* cells, void* user) {
    static_cast<PtySession*>(user)->scrolled_off_.push_back(
        CellsText(columns, [cells](int column) { return cells[column]; }));
    return 1;
  }

  // What the terminal answers to a query goes back to the program as input.
  static void OnAnswer(const char* bytes, size_t length, void* user) {
    WriteAll(static_cast<PtySession*>(user)->master_, bytes, length);
  }
};

PtySession::PtySession(const Launch& launch, const PtyOptions& options)
    : rows_(options.rows), columns_(options.columns) {
  screen_ = std::make_unique<Screen>(this, rows_, columns_, options.utf8);
  const ChildImage image(launch, {"TERM=xterm"});

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(rows_);
  size.ws_col = static_cast<unsigned short>(columns_);
  int slave = -1;
  // When no terminal can be had, the session looks like a program that exited with 127 on a closed
  // terminal, so WaitForExit returns at once.
  if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    status_.code = 127;
    exited_ = master_done_ = true;
    return;
  }
  // Close-on-exec keeps the master out of the program. The child also closes it explicitly before
  // login_tty.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  if (const char* name = ptsname(master_)) slave_name_ = name;
  struct termios modes {};
  tcgetattr(slave, &modes);
  // The modes are read back after clearing IXON so that start_modes_ holds what the terminal
  // really took.
  if (!options.flow_control) {
    modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    tcsetattr(slave, TCSANOW, &modes);
    tcgetattr(slave, &modes);
  }
  start_modes_ = ModesOf(modes);

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // A pipe that cannot be made leaves both ends at -1, and that stream stays on the terminal.
  if (options.stdout_to_pipe && pipe2(out_pipe, O_CLOEXEC) != 0) out_pipe[0] = out_pipe[1] = -1;
  if (options.stderr_to_pipe && pipe2(err_pipe, O_CLOEXEC) != 0) err_pipe[0] = err_pipe[1] = -1;

  int report[2] = {-1, -1};
  if (options.job_control && pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
  int commands[2] = {-1, -1};
  // The commands pipe is made only with a report pipe. Without either, job_commands_ stays -1 and
  // ContinueJob falls back to a bare SIGCONT.
  if (report[1] >= 0 && pipe2(commands, O_CLOEXEC) != 0) commands[0] = commands[1] = -1;

  pid_ = fork();
  if (pid_ == 0) {
    close(master_);
    // login_tty makes a new session, with the slave as its controlling terminal and as fds 0, 1
    // and 2. The dup2 calls after it then replace 1 and 2 with the pipes.
    if (login_tty(slave) != 0) _exit(127);
    if (out_pipe[1] >= 0 && dup2(out_pipe[1], 1) < 0) _exit(127);
    if (err_pipe[1] >= 0 && dup2(err_pipe[1], 2) < 0) _exit(127);
    if (report[1] >= 0) {
      close(commands[1]);
      RunAsJob(image, report[1], commands[0]);
    }
    image.Exec();
  }
  program_pid_ = pid_;
  if (commands[0] >= 0) close(commands[0]);
  job_commands_ = commands[1];
  if (report[1] >= 0) {
    close(report[1]);
    int pid = 0;
    ssize_t n;
    // Blocks until the shell has forked the program and written its pid, so SendSignal and Stopped
    // address the program from the start. A short read leaves the shell's pid in program_pid_.
    while ((n = read(report[0], &pid, sizeof pid)) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(sizeof pid)) program_pid_ = pid;
    close(report[0]);
  }
  // The parent's slave copy and the pipes' write ends are closed so that reads reach EIO or end of
  // file once the program side has closed them.
  close(slave);
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (pid_ < 0) {
    status_.code = 127;
    exited_ = true;
  }
  // Non-blocking, so ReadAvailable's read loops stop with EAGAIN once nothing is left.
  for (int fd : {master_, out_fd_, err_fd_}) {
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && !exited_) {
    // The program has its own process group under the shell, so it is killed by its own pid as
    // well as the shell.
    if (program_pid_ != pid_) kill(program_pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {}
  }
  for (int fd : {master_, out_fd_, err_fd_, job_commands_}) {
    if (fd >= 0) close(fd);
  }
}

void PtySession::SendKeys(std::string_view keys) { WriteAll(master_, keys.data(), keys.size()); }

void PtySession::SendSignal(int signal_number) {
  if (program_pid_ > 0 && !exited_) kill(program_pid_, signal_number);
}

void PtySession::ContinueJob() {
  if (program_pid_ <= 0 || exited_) return;
  if (job_commands_ >= 0) {
    WriteAll(job_commands_, "f", 1);
  } else {
    // login_tty made the program a session leader, so its pid is also its process group id.
    kill(-program_pid_, SIGCONT);
  }
}

void PtySession::ContinueJobInBackground() {
  if (program_pid_ > 0 && !exited_ && job_commands_ >= 0) WriteAll(job_commands_, "b", 1);
}

void PtySession::WriteAsOtherProgram(std::string_view bytes) {
  // A fresh open with O_NOCTTY writes through the terminal's output processing as any other
  // process on it would, without making it the test's controlling terminal.
  const int slave = open(slave_name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return;
  WriteAll(slave, bytes.data(), bytes.size());
  close(slave);
}

bool PtySession::Stopped() const {
  if (program_pid_ <= 0 || exited_) return false;
  // /proc/PID/stat: "PID (NAME) STATE ..."; the name may hold blanks and ")".
  std::ifstream stat("/proc/" + std::to_string(program_pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name_end = line.rfind(')');
  // For the line "12 (a) b) T 1", the last ')' is the one before " T", and two characters on is
  // 'T'. Only 'T' counts as stopped.
  return name_end != std::string::npos && line.size() > name_end + 2 && line[name_end + 2] == 'T';
}

void PtySession::ReapIfExited() {
  if (exited_ || pid_ <= 0) return;
  int wait_status = 0;
  // Only the direct child is reaped. With job control that is the shell, which ends as the program
  // ended, so status_ is the program's status.
  if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
    exited_ = true;
    status_ = StatusFromWait(wait_status);
  }
}

void PtySession::ReadAvailable(int timeout_ms) {
  // A finished master is given to poll as -1, so a closed terminal no longer wakes poll.
  struct pollfd fds[3] = {
      {master_done_ ? -1 : master_, POLLIN, 0},
      {out_fd_, POLLIN, 0},
      {err_fd_, POLLIN, 0},
  };
  // Any poll error other than EINTR returns without reading or reaping.
  if (poll(fds, 3, timeout_ms) < 0 && errno != EINTR) return;
  char buffer[4096];
  if (fds[0].revents != 0) {
    for (;;) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) {
        vterm_input_write(screen_->vt, buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EIO: every program that had the terminal open has closed it.
      if (n == 0 || errno != EAGAIN) master_done_ = true;
      break;
    }
  }
  std::string* sinks[2] = {&out_, &err_};
  int* pipe_fds[2] = {&out_fd_, &err_fd_};
  for (int i = 0; i < 2; ++i) {
    if (*pipe_fds[i] < 0 || fds[i + 1].revents == 0) continue;
    for (;;) {
      const ssize_t n = read(*pipe_fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || errno != EAGAIN) {
        close(*pipe_fds[i]);
        *pipe_fds[i] = -1;
      }
      break;
    }
  }
  // Reaping comes after reading, and exited_ can be true while output is still unread. That is why
  // WaitForExit also waits for master_done_ and for both pipes to close.
  ReapIfExited();
}

bool PtySession::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Slices of at most 20 ms let conditions that no output announces (Stopped, PendingInput) be
    // checked often. With 45 ms left, the reads wait 20, 20, then 5 ms.
    ReadAvailable(static_cast<int>(std::min<long>(left.count(), 20)));
  }
}

bool PtySession::WaitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        for (int row = 0; row < rows_; ++row) {
          // The text must fit within one row; text that wraps across two rows is not found.
          if (Row(row).find(text) != std::string::npos) return true;
        }
        return false;
      },
      timeout);
}

bool PtySession::WaitForExit(std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return exited_ && master_done_ && out_fd_ < 0 && err_fd_ < 0; }, timeout);
}

void PtySession::Pump(std::chrono::milliseconds duration) {
  // A condition that never holds makes WaitUntil read for the whole duration.
  WaitUntil([] { return false; }, duration);
}

std::string PtySession::Row(int row) const {
  return CellsText(columns_, [&](int column) {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_->screen, VTermPos{row, column}, &cell);
    return cell;
  });
}

std::vector<std::string> PtySession::Rows() const {
  std::vector<std::string> rows;
  for (int row = 0; row < rows_; ++row) rows.push_back(Row(row));
  return rows;
}

std::string PtySession::ScreenText() const {
  std::string text;
  // Each row is prefixed with its number, for example "0|Hello", so blank rows still show.
  for (int row = 0; row < rows_; ++row) text += std::to_string(row) + "|" + Row(row) + "\n";
  return text;
}

CursorPosition PtySession::Cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(screen_->vt), &position);
  return {position.row, position.col};
}

TerminalModes PtySession::Modes() const {
  struct termios modes {};
  // On Linux the master side reports the terminal's (the slave side's) modes.
  if (master_ < 0 || tcgetattr(master_, &modes) != 0) return {};
  return ModesOf(modes);
}

int PtySession::PendingInput() const {
  // FIONREAD on a fresh descriptor of the slave counts bytes in the terminal's input queue. 0
  // comes back when the slave cannot be opened or the ioctl fails.
  const int slave = open(slave_name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return 0;
  int count = 0;
  if (ioctl(slave, FIONREAD, &count) != 0) count = 0;
  close(slave);
  return count;
}

}  // namespace platform::testing
