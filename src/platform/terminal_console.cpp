#include "platform/terminal_console.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/break_signals.h"

// Last: terminfo's header defines hundreds of lower-case macros.
#include <term.h>

namespace platform {

namespace {

constexpr int kCtrlS = 0x13;
constexpr int kEscape = 0x1B;
// How long the byte after an ESC may take to come: a terminal sends Alt-C as
// ESC and "c" in one go, so this only matters for a lone ESC.
constexpr std::chrono::milliseconds kEscapeFollow{30};
// How long a wait for a key in the background goes between looks at whether
// the process is in the foreground again.
constexpr std::chrono::milliseconds kBackgroundSpell{100};
// The signals that end the process at once, after the terminal is given back.
// SIGINT, SIGTERM and SIGHUP are breaks (break_signals.h), acted on after a line.
constexpr int kEndSignals[] = {SIGQUIT};
constexpr int kEndSignalCount = 1;

// State of the one terminal console, shared with the signal handlers and the
// exit hook. It is set up before any handler is installed.
int tty_fd = -1;
struct termios start_modes;
struct termios console_modes;
// The start modes without flow control, for an outside program: Ctrl-S typed
// while it runs must reach the console as a key, not stop the terminal.
struct termios lent_modes;
char normal_cursor_bytes[128];
size_t normal_cursor_length = 0;
char hidden_cursor_bytes[128];
size_t hidden_cursor_length = 0;
volatile sig_atomic_t lend_depth = 0;
volatile sig_atomic_t cursor_hidden = 0;
// The cursor is not at the start of a row, or waits at the end of a full one:
// the terminal is handed back with the cursor at the start of a fresh line.
volatile sig_atomic_t mid_line = 0;
// The terminal has the console's modes (or lent ones) and cursor. Off after a
// stop until the process is continued in the foreground, and for good at the end.
volatile sig_atomic_t held = 0;
volatile sig_atomic_t ended = 0;
// Taken back after a stop: the screen is drawn again at the next chance.
volatile sig_atomic_t redraw_pending = 0;
struct sigaction saved_end_actions[kEndSignalCount];
struct sigaction saved_stop_action;
struct sigaction stop_action;
struct sigaction saved_continue_action;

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

// Leaves the terminal as the process found it, the cursor at the start of a
// fresh line so that the shell's prompt gets a row of its own.
// Async-signal-safe: only precomputed bytes, write and tcsetattr.
void GiveBackTerminal() {
  if (tty_fd < 0 || !held) return;
  const int saved_errno = errno;
  if (mid_line) WriteToTerminal("\r\n", 2);
  mid_line = 0;
  WriteToTerminal(normal_cursor_bytes, normal_cursor_length);
  tcsetattr(tty_fd, TCSANOW, &start_modes);
  held = 0;
  errno = saved_errno;
}

// After a stop: the modes of the moment and the cursor's shape come back at
// once, the screen's lines with the next console operation or wait. A process
// that was continued in the background leaves the terminal alone (touching its
// modes would stop it again) until it is continued in the foreground.
// Async-signal-safe.
void TakeTerminalBack() {
  if (tty_fd < 0 || held || ended) return;
  const int saved_errno = errno;
  if (tcgetpgrp(tty_fd) == getpgrp()) {
    tcsetattr(tty_fd, TCSANOW, lend_depth > 0 ? &lent_modes : &console_modes);
    if (cursor_hidden) WriteToTerminal(hidden_cursor_bytes, hidden_cursor_length);
    held = 1;
    redraw_pending = 1;
  }
  errno = saved_errno;
}

void OnEndSignal(int signal_number) {
  GiveBackTerminal();
  // The default action is taken once this handler returns and unblocks it.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Ctrl-Z: the terminal is handed back as at the end, the process stops, and
// it takes the terminal again when continued. In an orphaned process group the
// system drops the stop and the process simply goes on.
void OnStop(int) {
  const int saved_errno = errno;
  GiveBackTerminal();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGTSTP, &default_action, nullptr);
  sigset_t stop_only;
  sigemptyset(&stop_only);
  sigaddset(&stop_only, SIGTSTP);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &stop_only, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGTSTP, &stop_action, nullptr);
  TakeTerminalBack();
  errno = saved_errno;
}

// "fg" after "bg": the shell hands the terminal over and continues the
// process, which was running all along and so is not inside OnStop.
void OnContinue(int) { TakeTerminalBack(); }

void RestoreAtExit() { GiveBackTerminal(); }

// The signals whose handlers write to the terminal or change its modes.
void AddTerminalSignals(sigset_t& set) {
  for (int s : kEndSignals) sigaddset(&set, s);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
}

// Holds back the handlers of the ending signal, of Ctrl-Z and of a continue
// while an escape sequence or a mode change is being written, so that they
// never land in the middle of one. A continue itself still takes effect at once.
class EndSignalsHeld {
 public:
  EndSignalsHeld() {
    sigset_t held_signals;
    sigemptyset(&held_signals);
    AddTerminalSignals(held_signals);
    sigprocmask(SIG_BLOCK, &held_signals, &saved_);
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
  AddTerminalSignals(action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  if (signal_number == SIGTSTP) stop_action = action;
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

// The characters the console has put on the screen, row by row, so that it
// can draw them again when it takes the terminal back after a stop. Each
// character takes one cell (the few that terminals draw two cells wide would
// come back shifted), and a row wraps like a terminal's with automatic margins.
class ScreenCopy {
 public:
  size_t row() const { return row_; }
  size_t column() const { return column_; }
  size_t height() const { return cells_.size(); }
  // The cursor waits after the last cell of a full row.
  bool AtRowEnd() const { return column_ >= columns_; }

  // A screen that shrinks keeps its bottom rows, as terminals do.
  void Resize(size_t height, size_t width) {
    while (cells_.size() > height) {
      cells_.erase(cells_.begin());
      if (row_ > 0) --row_;
    }
    cells_.resize(height);
    columns_ = width;
    row_ = std::min(row_, height - 1);
    column_ = std::min(column_, columns_);
  }

  void Clear() {
    for (std::vector<std::string>& row : cells_) row.clear();
    row_ = column_ = 0;
  }

  void MoveTo(int row, int column) {
    row_ = std::min(static_cast<size_t>(std::max(row, 0)), cells_.size() - 1);
    column_ = std::min(static_cast<size_t>(std::max(column, 0)), columns_ - 1);
  }

  // Column 0 of the next row; on the last row the rows move up by one.
  void NewLine() {
    column_ = 0;
    if (row_ + 1 < cells_.size()) {
      ++row_;
    } else {
      cells_.erase(cells_.begin());
      cells_.emplace_back();
    }
  }

  void Put(std::string_view character) {
    if (AtRowEnd()) NewLine();
    std::vector<std::string>& row = cells_[row_];
    if (row.size() <= column_) row.resize(column_ + 1);
    row[column_].assign(character);
    ++column_;
  }

  // A row's characters, empty cells as blanks, trailing blanks left out.
  std::string RowText(size_t row) const {
    std::string text;
    for (const std::string& cell : cells_[row]) text += cell.empty() ? std::string(" ") : cell;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

 private:
  std::vector<std::vector<std::string>> cells_ = std::vector<std::vector<std::string>>(25);
  size_t columns_ = 80;
  size_t row_ = 0;
  size_t column_ = 0;
};

// The bytes of the character that starts at `at` in a text already made
// showable: one byte a character, or a well-formed UTF-8 sequence.
size_t CharacterLength(std::string_view shown, size_t at, Charset charset) {
  const auto lead = static_cast<unsigned char>(shown[at]);
  size_t length = 1;
  if (charset == Charset::kUtf8 && lead >= 0xC0) length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return std::min(length, shown.size() - at);
}

struct ScreenSize {
  size_t height;
  size_t width;
};

// The one console, for the waits of others that must let it catch up.
class TerminalConsole;
TerminalConsole* active_console = nullptr;

class TerminalConsole : public Console {
 public:
  TerminalConsole(int fd, const struct termios& modes, Charset charset)
      : caps_(LoadCapabilities(fd)), charset_(charset) {
    start_modes = modes;
    console_modes = ConsoleModesFrom(modes);
    lent_modes = modes;
    lent_modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
    // Keys typed meanwhile are the console's, to be read after the lend: shown
    // by the terminal, they would land in the packet's line.
    lent_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    normal_cursor_length = caps_.cnorm.size() < sizeof normal_cursor_bytes ? caps_.cnorm.size() : 0;
    std::memcpy(normal_cursor_bytes, caps_.cnorm.data(), normal_cursor_length);
    hidden_cursor_length = caps_.civis.size() < sizeof hidden_cursor_bytes ? caps_.civis.size() : 0;
    std::memcpy(hidden_cursor_bytes, caps_.civis.data(), hidden_cursor_length);
    lend_depth = 0;
    cursor_hidden = 0;
    mid_line = 0;
    held = 0;
    ended = 0;
    redraw_pending = 0;
    tty_fd = fd;

    static bool exit_hook_registered = false;
    if (!exit_hook_registered) exit_hook_registered = atexit(RestoreAtExit) == 0;
    for (int i = 0; i < kEndSignalCount; ++i) {
      InstallUnlessIgnored(kEndSignals[i], OnEndSignal, 0, saved_end_actions[i]);
    }
    InstallUnlessIgnored(SIGTSTP, OnStop, SA_RESTART, saved_stop_action);
    InstallUnlessIgnored(SIGCONT, OnContinue, SA_RESTART, saved_continue_action);

    EndSignalsHeld held_signals;
    if (!held) tcsetattr(tty_fd, TCSANOW, &console_modes);
    held = 1;
    active_console = this;
  }

  ~TerminalConsole() override {
    {
      EndSignalsHeld held_signals;
      GiveBackTerminal();
    }
    for (int i = 0; i < kEndSignalCount; ++i) sigaction(kEndSignals[i], &saved_end_actions[i], nullptr);
    sigaction(SIGTSTP, &saved_stop_action, nullptr);
    sigaction(SIGCONT, &saved_continue_action, nullptr);
    active_console = nullptr;
    close(tty_fd);
    tty_fd = -1;
  }

  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void Clear() override {
    CatchUp();
    copy_.Clear();
    Send(caps_.clear, false);
    at_wrapped_start_ = false;
  }

  void MoveTo(int row, int column) override {
    CatchUp();
    const ScreenSize size = Size();
    copy_.Resize(size.height, size.width);
    copy_.MoveTo(row, column);
    Send(CursorAddress(row, column), column != 0);
    at_wrapped_start_ = false;
  }

  void ShowLine(std::string_view text) override { Show(text, true); }

  void ShowText(std::string_view text) override { Show(text, false); }

  // The end's state now: the console reads no more keys afterwards.
  void HandBack() override {
    EndSignalsHeld held_signals;
    ended = 1;
    GiveBackTerminal();
  }

  // The text on a new row (`new_row`), or after the cursor on its row.
  void Show(std::string_view text, bool new_row) {
    CatchUp();
    const std::string shown = ShownText(text, charset_);
    const ScreenSize size = Size();  // asked afresh, so a resized window wraps at its new width
    copy_.Resize(size.height, size.width);
    std::string bytes;
    // "\r\n" reaches column 0 of the next row from anywhere, and scrolls on the
    // last row; relative moves also keep lines readable after another program
    // (the archive tester's messages) has written to the terminal.
    if (new_row && !at_wrapped_start_) {
      bytes += "\r\n";
      copy_.NewLine();
    }
    for (size_t at = 0; at < shown.size();) {
      const size_t length = CharacterLength(shown, at, charset_);
      // Without automatic margins the console breaks the text into rows itself.
      if (!caps_.auto_margins && copy_.AtRowEnd()) bytes += "\r\n";
      bytes.append(shown, at, length);
      copy_.Put(std::string_view(shown).substr(at, length));
      at += length;
    }
    // A terminal without deferred wrapping is already on the next row when the
    // text fills its last one: the next line starts right there.
    at_wrapped_start_ = caps_.auto_margins && !caps_.deferred_wrap && copy_.AtRowEnd();
    Send(bytes, !at_wrapped_start_ && copy_.column() != 0);
    LookAtKeyboard();
  }

  void HideCursor() override {
    CatchUp();
    EndSignalsHeld held_signals;
    if (held) WriteToTerminal(caps_.civis.data(), caps_.civis.size());
    cursor_hidden = 1;
  }

  void ShowCursor() override {
    CatchUp();
    EndSignalsHeld held_signals;
    if (held) WriteToTerminal(caps_.cnorm.data(), caps_.cnorm.size());
    cursor_hidden = 0;
  }

  void CheckBreak() override {
    CatchUp();
    LookAtKeyboard();
  }

  // After a stop, or in the background: takes the terminal back if the
  // process is in the foreground now, and draws the screen again once it has.
  void CatchUp() {
    if (!held) {
      EndSignalsHeld held_signals;
      TakeTerminalBack();
    }
    if (held && redraw_pending) Redraw();
  }

 private:
  enum class Wait { kNo, kBriefly, kForKey };

  // Writes the bytes and notes where they leave the cursor, both before an
  // ending signal or a stop can hand the terminal back. Without the terminal
  // (continued in the background, or after the end) it writes nothing: the
  // screen is the shell's then, and the copy keeps the lines for a redraw.
  static void Send(const std::string& bytes, bool leaves_mid_line) {
    EndSignalsHeld held_signals;
    if (!held) return;
    WriteToTerminal(bytes.data(), bytes.size());
    mid_line = leaves_mid_line ? 1 : 0;
  }

  static ScreenSize Size() {
    struct winsize size {};
    const bool known = ioctl(tty_fd, TIOCGWINSZ, &size) == 0;
    const size_t height = known && size.ws_row > 0 ? size.ws_row : 25;
    const size_t width = known && size.ws_col > 0 ? size.ws_col : 80;
    return {height, width};
  }

  // The cursor-address sequence; empty when the terminal has none.
  std::string CursorAddress(int row, int column) const {
    if (caps_.from_terminfo) return caps_.cup.empty() ? std::string() : Expand(tiparm(caps_.cup.c_str(), row, column));
    char sequence[32];
    std::snprintf(sequence, sizeof sequence, "\033[%d;%dH", row + 1, column + 1);
    return sequence;
  }

  // The screen as the console left it (whatever the shell wrote meanwhile is
  // cleared away), with the cursor where it was. A terminal that cannot address
  // the cursor only gets a fresh line to go on from.
  void Redraw() {
    redraw_pending = 0;
    const ScreenSize size = Size();
    copy_.Resize(size.height, size.width);
    if (CursorAddress(0, 0).empty()) {
      Send("\r\n", false);
      copy_.NewLine();
      at_wrapped_start_ = true;
      return;
    }
    std::string bytes = caps_.clear;
    for (size_t row = 0; row < copy_.height(); ++row) {
      const std::string text = copy_.RowText(row);
      if (text.empty()) continue;
      bytes += CursorAddress(static_cast<int>(row), 0);
      bytes += text;
    }
    // After a full row the next line starts at column 0 below it, on any terminal.
    at_wrapped_start_ = copy_.AtRowEnd();
    if (at_wrapped_start_) copy_.NewLine();
    bytes += CursorAddress(static_cast<int>(copy_.row()), static_cast<int>(copy_.column()));
    Send(bytes, copy_.column() != 0);
  }

  // Takes every key typed so far: Ctrl-S pauses until the next key, a break
  // ends the process. Other keys are dropped. A process that was continued in
  // the background does not read the terminal.
  void LookAtKeyboard() {
    for (;;) {
      if (ProcessBreaks().Pending()) EndWithBreak();
      if (!held) return;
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
    if (next == 'c' || next == 'C') EndWithBreak();
    if (next >= 0) --next_key_;
  }

  // The next byte typed, or -1 when none comes within the wait (or the terminal
  // is gone). A break, pending or arriving during the wait, ends the process.
  // A stop during the wait draws the screen again once the process goes on in
  // the foreground. In the background the terminal is not read (the read would
  // stop the process): a wait for a key goes on until the foreground is back.
  int NextKey(Wait wait) {
    if (next_key_ < keys_.size()) return static_cast<unsigned char>(keys_[next_key_++]);
    keys_.clear();
    next_key_ = 0;
    const std::chrono::nanoseconds timeout = wait == Wait::kNo        ? std::chrono::nanoseconds::zero()
                                             : wait == Wait::kBriefly ? std::chrono::nanoseconds(kEscapeFollow)
                                                                      : kWaitForever;
    for (;;) {
      CatchUp();
      const bool reading = held;
      // The continue that brings the foreground back cuts the wait short; the
      // spell only bounds a continue that came just before it began.
      const std::chrono::nanoseconds spell =
          reading || (timeout >= std::chrono::nanoseconds::zero() && timeout <= kBackgroundSpell) ? timeout
                                                                                                  : kBackgroundSpell;
      switch (WaitForInputOrBreak(reading ? tty_fd : -1, spell)) {
        case WaitResult::kBreak: EndWithBreak();
        case WaitResult::kOtherSignal: continue;
        case WaitResult::kReady: break;
        case WaitResult::kTimedOut:
          if (!reading && wait == Wait::kForKey) continue;
          return -1;
        case WaitResult::kFailed: return -1;
      }
      char buffer[64];
      const ssize_t n = read(tty_fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      keys_.assign(buffer, static_cast<size_t>(n));
      next_key_ = 1;
      return static_cast<unsigned char>(buffer[0]);
    }
  }

  Capabilities caps_;
  Charset charset_;
  ScreenCopy copy_;
  bool at_wrapped_start_ = false;
  std::string keys_;  // bytes read from the keyboard and not yet looked at
  size_t next_key_ = 0;
};

}  // namespace

void CatchUpTerminal() {
  if (active_console != nullptr) active_console->CatchUp();
}

std::unique_ptr<Console> OpenTerminalConsole() {
  if (tty_fd >= 0) return nullptr;
  const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0 || tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalConsole>(fd, modes, LocaleCharset());
}

OriginalTerminalModes::OriginalTerminalModes() {
  if (tty_fd < 0) return;
  EndSignalsHeld held_signals;
  lend_depth = lend_depth + 1;
  if (lend_depth > 1 || !held) return;
  tcsetattr(tty_fd, TCSANOW, &lent_modes);
}

OriginalTerminalModes::~OriginalTerminalModes() {
  if (tty_fd < 0 || lend_depth == 0) return;
  EndSignalsHeld held_signals;
  lend_depth = lend_depth - 1;
  if (lend_depth > 0 || !held) return;
  tcsetattr(tty_fd, TCSANOW, &console_modes);
}

}  // namespace platform
