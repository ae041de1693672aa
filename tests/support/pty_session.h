// Test support: runs a program on a pseudo-terminal of a fixed size that is its
// controlling terminal (a new session), and reads everything it shows into an
// emulated screen (libvterm). Tests look at rows of text, the cursor and the
// terminal modes; they type keys and send signals. Every wait has a timeout.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/launch.h"

namespace platform::testing {

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // Standard output or standard error to a pipe of their own (read back with
  // Stdout() and Stderr()) instead of the terminal.
  bool stdout_to_pipe = false;
  bool stderr_to_pipe = false;
  // IXON in the terminal's start modes: Ctrl-S stops its output while a program
  // runs in those modes, as on most terminals. Off, Ctrl-S is a key like others.
  bool flow_control = true;
  // The emulated terminal reads UTF-8. Off, it reads one byte a character and
  // takes the bytes 0x80-0x9F as C1 controls (0x9B is CSI), as 8-bit terminals do.
  bool utf8 = true;
  // The program runs as a job of a stand-in shell: in a process group of its own
  // that has the terminal, so Ctrl-Z really stops it (a stop sent to the group of
  // a session's leader, whose parent is outside the session, is dropped).
  bool job_control = false;
};

struct CursorPosition {
  int row = 0;
  int column = 0;
  friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
};

// The pseudo-terminal's termios flags.
struct TerminalModes {
  unsigned long input = 0;
  unsigned long output = 0;
  unsigned long control = 0;
  unsigned long local = 0;

  bool Canonical() const;    // ICANON: keys come a line at a time
  bool Echo() const;         // ECHO
  bool Signals() const;      // ISIG: Ctrl-C is the interrupt signal
  bool FlowControl() const;  // IXON: Ctrl-S stops the output
  friend bool operator==(const TerminalModes&, const TerminalModes&) = default;
};

class PtySession {
 public:
  static constexpr std::chrono::milliseconds kTimeout{30000};

  // Starts the program at once; TERM is "xterm" unless the launch sets it.
  // A program that cannot be started exits with status 127.
  explicit PtySession(const Launch& launch, const PtyOptions& options = {});
  // Kills the program if it still runs.
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types bytes on the keyboard ("\x13" is Ctrl-S, "\x03" Ctrl-C, "\x1b" "c" Alt-C,
  // "\x1a" Ctrl-Z).
  void SendKeys(std::string_view keys);
  // To the program (with job control too: not to the stand-in shell).
  void SendSignal(int signal_number);
  // As a shell's "fg" goes on with a stopped job (or one in the background):
  // the job gets the terminal's foreground, then SIGCONT to the program's
  // process group, so that a tester it was waiting for goes on as well.
  // Without job control, only the SIGCONT.
  void ContinueJob();
  // As a shell's "bg" (job control only): the stand-in shell takes the
  // terminal's foreground for itself, then SIGCONT to the program's group,
  // which goes on in the background. The shell acts a moment later.
  void ContinueJobInBackground();
  // Writes to the terminal as another program on it would (the shell's job
  // messages and prompt while the program is stopped), in the modes of the moment.
  void WriteAsOtherProgram(std::string_view bytes);

  // Reads the program's output until `condition` holds; false at the timeout.
  bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kTimeout);
  // Until some row of the screen holds `text`.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout = kTimeout);
  // Until the program has exited and all it wrote has been read.
  bool WaitForExit(std::chrono::milliseconds timeout = kTimeout);
  // Reads output for the given time, for checks that nothing more happens.
  void Pump(std::chrono::milliseconds duration);

  // The text of a row, trailing blanks removed.
  std::string Row(int row) const;
  std::vector<std::string> Rows() const;
  // All rows joined by newlines, for failure messages.
  std::string ScreenText() const;
  // Rows that scrolled off the top, oldest first.
  const std::vector<std::string>& ScrolledOff() const { return scrolled_off_; }
  CursorPosition Cursor() const;
  bool CursorVisible() const { return cursor_visible_; }

  // The modes the terminal had before the program started, and now.
  TerminalModes StartModes() const { return start_modes_; }
  TerminalModes Modes() const;
  // Keyboard bytes that arrived and that the program has not read yet. Keys are
  // taken in by the terminal a moment after SendKeys; wait on this to know that
  // they have arrived (or, when it drops to 0, that the program has read them).
  // In canonical mode (the start modes, while an outside program runs) only
  // complete lines count; there, wait for the keys' echo on the screen instead.
  int PendingInput() const;

  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }
  bool Exited() const { return exited_; }
  // The program is stopped (by Ctrl-Z, SIGTSTP or SIGSTOP) and not yet continued.
  bool Stopped() const;
  ExitStatus Status() const { return status_; }
  // The program's process id (with job control, not the stand-in shell's).
  int pid() const { return program_pid_; }

 private:
  struct Screen;
  // Waits up to `timeout_ms` for output, reads all there is, notes an exit.
  void ReadAvailable(int timeout_ms);
  void ReapIfExited();

  int rows_;
  int columns_;
  int master_ = -1;
  std::string slave_name_;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool master_done_ = false;  // the terminal's other side is closed and read to the end
  int job_commands_ = -1;     // to the stand-in shell: 'f' for fg, 'b' for bg
  int pid_ = -1;              // the child: the program, or the stand-in shell
  int program_pid_ = -1;      // the program itself
  bool exited_ = false;
  ExitStatus status_;
  TerminalModes start_modes_;
  std::string out_;
  std::string err_;
  std::unique_ptr<Screen> screen_;
  bool cursor_visible_ = true;
  std::vector<std::string> scrolled_off_;
};

}  // namespace platform::testing
