#include "platform/terminal_console.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// Last: terminfo's header defines hundreds of lower-case macros.
#include <term.h>

namespace platform {

namespace {

constexpr int kCtrlS = 0x13;
constexpr int kEscape = 0x1B;
// How long the byte after an ESC may take to come: a terminal sends Alt-C as
// ESC and "c" in one go, so this only matters for a lone ESC.
constexpr long kEscapeFollowNanoseconds = 30'000'000;
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kEndSignalCount = 3;

// State of the one terminal console, shared with the signal handlers and the
// exit hook. It is set up before any handler is installed.
int tty_fd = -1;
struct termios start_modes;
struct termios console_modes;
char normal_cursor_bytes[128];
size_t normal_cursor_length = 0;
volatile sig_atomic_t interrupted = 0;
int lend_depth = 0;
struct sigaction saved_end_actions[kEndSignalCount];
struct sigaction saved_interrupt_action;

// Writes what it can; a hung-up terminal just loses the bytes. Async-signal-safe.
void WriteToTerminal(const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = write(tty_fd, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Async-signal-safe: only precomputed bytes, write and tcsetattr.
void RestoreTerminal() {
  if (tty_fd < 0) return;
  const int saved_errno = errno;
  WriteToTerminal(normal_cursor_bytes, normal_cursor_length);
  tcsetattr(tty_fd, TCSANOW, &start_modes);
  errno = saved_errno;
}

void OnEndSignal(int signal_number) {
  RestoreTerminal();
  // The default action is taken once this handler returns and unblocks it.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnInterrupt(int) { interrupted = 1; }

void RestoreAtExit() { RestoreTerminal(); }

// Holds back the ending signals while an escape sequence or a mode change is
// being written, so their handler never lands in the middle of one.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : kEndSignals) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndSignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// Installs `handler` for the signal unless the process was started with it
// ignored (nohup, a background job of a shell without job control).
void InstallUnlessIgnored(int signal_number, void (*handler)(int), int flags, struct sigaction& saved) {
  sigaction(signal_number, nullptr, &saved);
  if (saved.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  for (int s : kEndSignals) sigaddset(&action.sa_mask, s);
  sigaction(signal_number, &action, nullptr);
}

std::string* expand_sink = nullptr;

int AppendToSink(int c) {
  expand_sink->push_back(static_cast<char>(c));
  return c;
}

// A terminfo string as bytes to send, its padding resolved by terminfo itself.
std::string Expand(const char* capability) {
  std::string bytes;
  if (capability == nullptr) return bytes;
  expand_sink = &bytes;
  tputs(capability, 1, AppendToSink);
  expand_sink = nullptr;
  return bytes;
}

const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(static_cast<intptr_t>(-1))) return nullptr;
  return value;
}

// What the console sends for each operation. An empty string: the terminal
// cannot do it, and the operation sends nothing.
struct Capabilities {
  bool from_terminfo = false;
  std::string clear;
  std::string cup;  // the unexpanded cursor-address template (terminfo only)
  std::string civis;
  std::string cnorm;
  bool auto_margins = true;   // text that reaches the last column continues below
  bool deferred_wrap = true;  // ... only when the next character comes
};

// Terminfo's description of $TERM; without TERM, or for a terminal that
// terminfo does not know, the ANSI sequences that nearly every terminal knows.
Capabilities LoadCapabilities(int fd) {
  Capabilities caps;
  int error = 0;
  if (setupterm(nullptr, fd, &error) == 0) {  // 0 is terminfo's OK
    caps.from_terminfo = true;
    caps.clear = Expand(StringCapability("clear"));
    if (const char* cup = StringCapability("cup")) caps.cup = cup;
    caps.civis = Expand(StringCapability("civis"));
    caps.cnorm = Expand(StringCapability("cnorm"));
    caps.auto_margins = tigetflag("am") > 0;
    caps.deferred_wrap = tigetflag("xenl") > 0;
  } else {
    caps.clear = "\033[H\033[2J";
    caps.civis = "\033[?25l";
    caps.cnorm = "\033[?25h";
  }
  return caps;
}

struct termios ConsoleModesFrom(const struct termios& start) {
  struct termios modes = start;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_lflag |= ISIG;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

[[noreturn]] void Break() {
  const std::string message = std::string("Cancelled in ") + RunningProcedure::Current() + "\n";
  const char* bytes = message.data();
  size_t length = message.size();
  while (length > 0) {
    const ssize_t n = write(STDERR_FILENO, bytes, length);
    if (n > 0) {
      bytes += n;
      length -= static_cast<size_t>(n);
    } else if (!(n < 0 && errno == EINTR)) {
      break;
    }
  }
  std::exit(1);  // the exit hook gives the terminal back
}

class TerminalConsole : public Console {
 public:
  TerminalConsole(int fd, const struct termios& modes) : caps_(LoadCapabilities(fd)) {
    start_modes = modes;
    console_modes = ConsoleModesFrom(modes);
    normal_cursor_length = caps_.cnorm.size() < sizeof normal_cursor_bytes ? caps_.cnorm.size() : 0;
    std::memcpy(normal_cursor_bytes, caps_.cnorm.data(), normal_cursor_length);
    interrupted = 0;
    lend_depth = 0;
    tty_fd = fd;

    static bool exit_hook_registered = false;
    if (!exit_hook_registered) exit_hook_registered = atexit(RestoreAtExit) == 0;
    for (int i = 0; i < kEndSignalCount; ++i) {
      InstallUnlessIgnored(kEndSignals[i], OnEndSignal, 0, saved_end_actions[i]);
    }
    InstallUnlessIgnored(SIGINT, OnInterrupt, SA_RESTART, saved_interrupt_action);

    EndSignalsHeld held;
    tcsetattr(tty_fd, TCSANOW, &console_modes);
  }

  ~TerminalConsole() override {
    {
      EndSignalsHeld held;
      RestoreTerminal();
    }
    for (int i = 0; i < kEndSignalCount; ++i) sigaction(kEndSignals[i], &saved_end_actions[i], nullptr);
    sigaction(SIGINT, &saved_interrupt_action, nullptr);
    close(tty_fd);
    tty_fd = -1;
  }

  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Clear() override {
    Send(caps_.clear);
    at_wrapped_start_ = false;
  }

  void MoveTo(int row, int column) override {
    if (caps_.from_terminfo) {
      if (!caps_.cup.empty()) Send(Expand(tiparm(caps_.cup.c_str(), row, column)));
    } else {
      char sequence[32];
      std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row + 1, column + 1);
      Send(sequence);
    }
    at_wrapped_start_ = false;
  }

  void ShowLine(std::string_view text) override {
    const std::string shown = Printable(text);
    std::string bytes;
    // "\r\n" reaches column 0 of the next row from anywhere, and scrolls on the
    // last row; relative moves also keep lines readable after another program
    // (the archive tester's messages) has written to the terminal.
    if (!at_wrapped_start_) bytes += "\r\n";
    const size_t width = Columns();
    if (caps_.auto_margins) {
      bytes += shown;
      // A terminal without deferred wrapping is already on the next row when
      // the text fills its last one: the next line starts right there.
      at_wrapped_start_ = !caps_.deferred_wrap && !shown.empty() && shown.size() % width == 0;
    } else {
      for (size_t start = 0; start < shown.size(); start += width) {
        if (start > 0) bytes += "\r\n";
        bytes.append(shown, start, width);
      }
      at_wrapped_start_ = false;
    }
    Send(bytes);
    LookAtKeyboard();
  }

  void HideCursor() override { Send(caps_.civis); }
  void ShowCursor() override { Send(caps_.cnorm); }

 private:
  enum class Wait { kNo, kBriefly, kForKey };

  static void Send(const std::string& bytes) {
    if (bytes.empty()) return;
    EndSignalsHeld held;
    WriteToTerminal(bytes.data(), bytes.size());
  }

  // Asked afresh for each line, so a resized window wraps at its new width.
  static size_t Columns() {
    struct winsize size {};
    if (ioctl(tty_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
  }

  // Takes every key typed so far: Ctrl-S pauses until the next key, a break
  // ends the process. Other keys are dropped.
  void LookAtKeyboard() {
    for (;;) {
      if (interrupted) Break();
      const int key = NextKey(Wait::kNo);
      if (key < 0) return;
      if (key == kCtrlS) {
        const int resume = NextKey(Wait::kForKey);
        if (resume == kEscape) TakeAltC();
      } else if (key == kEscape) {
        TakeAltC();
      }
    }
  }

  // After an ESC: "c" or "C" makes Alt-C, a break. Any other byte is a key of
  // its own and is left to be looked at.
  void TakeAltC() {
    const int next = NextKey(Wait::kBriefly);
    if (next == 'c' || next == 'C') Break();
    if (next >= 0) --next_key_;
  }

  // The next byte typed, or -1 when none comes within the wait (or the terminal
  // is gone). An interrupt signal, kept or arriving during the wait, is a break.
  int NextKey(Wait wait) {
    if (next_key_ < keys_.size()) return static_cast<unsigned char>(keys_[next_key_++]);
    keys_.clear();
    next_key_ = 0;
    const timespec no_time{};
    const timespec brief_time{0, kEscapeFollowNanoseconds};
    const timespec* timeout = wait == Wait::kNo ? &no_time : wait == Wait::kBriefly ? &brief_time : nullptr;
    // SIGINT is let in only inside ppoll, so one that comes just before the
    // wait cannot be missed by it.
    sigset_t interrupt_only;
    sigemptyset(&interrupt_only);
    sigaddset(&interrupt_only, SIGINT);
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &interrupt_only, &saved);
    int result = -1;
    for (;;) {
      if (interrupted) {
        sigprocmask(SIG_SETMASK, &saved, nullptr);
        Break();
      }
      struct pollfd terminal = {tty_fd, POLLIN, 0};
      const int ready = ppoll(&terminal, 1, timeout, &saved);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[64];
      const ssize_t n = read(tty_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        keys_.assign(buffer, static_cast<size_t>(n));
        next_key_ = 1;
        result = static_cast<unsigned char>(buffer[0]);
      }
      break;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return result;
  }

  Capabilities caps_;
  bool at_wrapped_start_ = false;
  std::string keys_;  // bytes read from the keyboard and not yet looked at
  size_t next_key_ = 0;
};

}  // namespace

bool BreakPending() { return interrupted != 0; }

std::unique_ptr<Console> OpenTerminalConsole() {
  if (tty_fd >= 0) return nullptr;
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0 || tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalConsole>(fd, modes);
}

OriginalTerminalModes::OriginalTerminalModes() {
  if (tty_fd < 0) return;
  if (lend_depth++ > 0) return;
  EndSignalsHeld held;
  tcsetattr(tty_fd, TCSANOW, &start_modes);
}

OriginalTerminalModes::~OriginalTerminalModes() {
  if (tty_fd < 0 || lend_depth == 0) return;
  if (--lend_depth > 0) return;
  EndSignalsHeld held;
  tcsetattr(tty_fd, TCSANOW, &console_modes);
}

}  // namespace platform
