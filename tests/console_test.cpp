// The process's console under a real pseudo-terminal (read back through a
// terminal emulator, not by matching escape bytes) and with no terminal at all,
// driven by the console probe.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/plain_run.h"
#include "support/pty_session.h"
#include "testkit/temp_dir.h"

namespace platform::testing {
namespace {

using testkit::FileExists;
using testkit::TempDir;

using std::chrono::milliseconds;

Launch Probe(std::vector<std::string> commands, std::vector<std::string> env = {}) {
  return {MERVANIK_CONSOLE_PROBE, std::move(commands), std::move(env), ""};
}

TEST(ConsoleTest, LinesLandOnTheirRowsWhateverTheTerminalType) {
  // A terminal that terminfo does not know, or no TERM at all, falls back to ANSI.
  for (const char* term : {"TERM=xterm", "TERM=vt100", "TERM=no-such-terminal", "TERM"}) {
    PtySession session(Probe({"clear", "move:0,0", "move:1,0", "line:Mervanik 1.0", "line:second line", "move:4,0",
                              "line:Processing A.QWK..."},
                             {term}));
    ASSERT_TRUE(session.WaitForExit()) << term << "\n" << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
    const std::vector<std::string> expected = {"", "", "Mervanik 1.0", "second line", "", "Processing A.QWK..."};
    for (int row = 0; row < 6; ++row) {
      EXPECT_EQ(session.Row(row), expected[row]) << term << ", row " << row << "\n" << session.ScreenText();
    }
    // At the end the terminal is handed back at the start of a fresh line.
    EXPECT_EQ(session.Cursor(), (CursorPosition{6, 0})) << term;
  }
}

TEST(ConsoleTest, MoreLinesThanRowsScrollTheScreen) {
  PtySession session(Probe({"clear", "lines:15"}), {.rows = 10, .columns = 40});
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  // The fresh line at the end scrolls once more.
  for (int row = 0; row < 9; ++row) EXPECT_EQ(session.Row(row), "Line " + std::to_string(row + 7));
  EXPECT_EQ(session.Row(9), "");
  EXPECT_EQ(session.ScrolledOff(),
            (std::vector<std::string>{"", "Line 1", "Line 2", "Line 3", "Line 4", "Line 5", "Line 6"}));
  EXPECT_EQ(session.Cursor(), (CursorPosition{9, 0}));
}

TEST(ConsoleTest, TextWrapsAtTheLastColumn) {
  struct Case {
    size_t length;
    std::vector<std::string> rows;  // rows 1.. after the text and the line "next"
    CursorPosition cursor;          // at the end, on the fresh line after "next"
  };
  const Case cases[] = {
      {45, {std::string(20, 'x'), std::string(20, 'x'), std::string(5, 'x'), "next"}, {5, 0}},
      {20, {std::string(20, 'x'), "next"}, {3, 0}},  // a full row leaves no blank row behind
      {19, {std::string(19, 'x'), "next"}, {3, 0}},
  };
  for (const Case& c : cases) {
    PtySession session(Probe({"clear", "line:" + std::string(c.length, 'x'), "line:next"}),
                       {.rows = 10, .columns = 20});
    ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(session.Row(static_cast<int>(i) + 1), c.rows[i]) << c.length << " bytes\n" << session.ScreenText();
    }
    EXPECT_EQ(session.Cursor(), c.cursor) << c.length << " bytes";
  }
}

TEST(ConsoleTest, ControlBytesAreShownAsQuestionMarks) {
  PtySession session(Probe({"clear", "line:kept", "line:a\x1b[2Jb\x07\tc\x7f\x1b]0;title\x07"}));
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_EQ(session.Row(1), "kept");  // the embedded clear-screen did nothing
  EXPECT_EQ(session.Row(2), "a?[2Jb??c??]0;title?");
}

TEST(ConsoleTest, CursorIsHiddenWhileRunningAndNormalAfterExit) {
  TempDir dir;
  const std::string go = dir.Join("go");
  PtySession session(Probe({"clear", "hide", "line:ready", "await:" + go}));
  ASSERT_TRUE(session.WaitForText("ready")) << session.ScreenText();
  EXPECT_FALSE(session.CursorVisible());
  dir.Write("go", "");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
  EXPECT_TRUE(session.CursorVisible()) << "the program never showed the cursor itself";
}

TEST(ConsoleTest, KeyboardModesWhileRunningAndStartModesAfterExit) {
  // Whatever the start modes were, they come back as they were.
  for (bool flow_control : {true, false}) {
    TempDir dir;
    PtySession session(Probe({"line:ready", "await:" + dir.Join("go")}), {.flow_control = flow_control});
    ASSERT_TRUE(session.StartModes().Canonical() && session.StartModes().Echo());
    ASSERT_EQ(session.StartModes().FlowControl(), flow_control);
    ASSERT_TRUE(session.WaitForText("ready")) << session.ScreenText();
    const TerminalModes running = session.Modes();
    EXPECT_FALSE(running.Canonical());
    EXPECT_FALSE(running.Echo());
    EXPECT_TRUE(running.Signals());
    EXPECT_FALSE(running.FlowControl());
    dir.Write("go", "");
    ASSERT_TRUE(session.WaitForExit());
    EXPECT_EQ(session.Modes(), session.StartModes()) << "flow control at start: " << flow_control;
  }
}

// The start modes as an outside program gets them: without flow control and
// without echo.
TerminalModes LentModes(const PtySession& session) {
  TerminalModes lent = session.StartModes();
  lent.input &= ~static_cast<unsigned long>(IXON);
  lent.local &= ~static_cast<unsigned long>(ECHO | ECHONL);
  return lent;
}

// The start modes are lent to an outside program without flow control and
// echo, so a Ctrl-S typed while it runs is a key that pauses the console after
// the lend, and leaves no mark on the screen.
TEST(ConsoleTest, OriginalTerminalModesLendTheStartModesWithoutFlowControlOrEcho) {
  TempDir dir;
  PtySession session(Probe({"line:ready", "lend", "touch:" + dir.Join("lent"), "await:" + dir.Join("go"), "unlend",
                            "line:back", "line:after"}));
  ASSERT_TRUE(session.StartModes().FlowControl());
  ASSERT_TRUE(session.StartModes().Echo());
  ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("lent")); })) << session.ScreenText();
  EXPECT_EQ(session.Modes(), LentModes(session));
  session.SendKeys("\x13");
  // The key waits, unseen, in the terminal's line until the lend ends; a
  // terminal with flow control would have taken it for itself and stopped its
  // output instead, and one with echo would have shown "^S".
  session.Pump(milliseconds(500));
  EXPECT_EQ(session.Row(1), "ready") << session.ScreenText();
  dir.Write("go", "");
  ASSERT_TRUE(session.WaitForText("back")) << session.ScreenText();
  EXPECT_FALSE(session.Modes().Canonical());
  EXPECT_FALSE(session.Modes().FlowControl());
  session.Pump(milliseconds(300));
  EXPECT_EQ(session.Row(3), "") << "the Ctrl-S typed during the lend holds the console\n" << session.ScreenText();
  session.SendKeys("q");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_EQ(session.Row(3), "after");
  EXPECT_EQ(session.Modes(), session.StartModes());
}

TEST(ConsoleTest, CtrlSHoldsTheProgramUntilAnotherKey) {
  TempDir dir;
  PtySession session(
      Probe({"line:one", "touch:" + dir.Join("shown"), "await:" + dir.Join("go"), "line:two", "line:three"}));
  ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")); })) << session.ScreenText();
  session.SendKeys("\x13");
  ASSERT_TRUE(session.WaitUntil([&] { return session.PendingInput() == 1; }));
  dir.Write("go", "");
  // The program has shown "two" and taken the Ctrl-S: from here it must wait.
  ASSERT_TRUE(session.WaitUntil([&] { return session.Row(2) == "two" && session.PendingInput() == 0; }))
      << session.ScreenText();
  session.Pump(milliseconds(300));
  EXPECT_EQ(session.Row(3), "") << session.ScreenText();
  EXPECT_FALSE(session.Exited());
  session.SendKeys("q");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_EQ(session.Row(3), "three");
  EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
}

// Ctrl-Z under a shell with job control: while stopped, the terminal is as at
// the end (start modes, normal cursor, a fresh line for the shell's messages);
// continued, the console takes it back (its modes, the hidden cursor) and draws
// its lines again over whatever the shell wrote meanwhile.
TEST(ConsoleTest, CtrlZHandsTheTerminalBackAndContinueTakesItAgain) {
  struct Case {
    const char* name;
    std::string shown;  // the command that shows the lines before the stop
    bool lent;          // stopped while an outside program has the terminal
    bool paused;        // stopped while a Ctrl-S holds the console after "paused"
    CursorPosition stopped_at;
    std::vector<std::string> rows;  // at the end, from row 0
  };
  std::vector<std::string> scrolled;
  for (int n = 7; n <= 14; ++n) scrolled.push_back("Line " + std::to_string(n));
  scrolled.push_back("after");
  scrolled.push_back("");
  const Case cases[] = {
      {"between lines", "line:ready", false, false, {2, 0}, {"", "ready", "after", ""}},
      {"while lent", "line:ready", true, false, {2, 0}, {"", "ready", "after", ""}},
      {"while paused", "line:ready", false, true, {3, 0}, {"", "ready", "paused", "after", ""}},
      // The lines come back where they were after the screen had scrolled.
      {"after scrolling", "lines:14", false, false, {9, 0}, scrolled},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> commands = {"clear", "hide", c.shown};
    if (c.lent) commands.push_back("lend");
    commands.push_back("touch:" + dir.Join("shown"));
    commands.push_back("await:" + dir.Join("go"));
    if (c.lent) commands.push_back("unlend");
    if (c.paused) commands.push_back("line:paused");
    commands.push_back("line:after");
    PtySession session(Probe(commands), {.rows = 10, .columns = 40, .job_control = true});
    ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")); })) << c.name;
    if (c.paused) {
      session.SendKeys("\x13");
      ASSERT_TRUE(session.WaitUntil([&] { return session.PendingInput() == 1; })) << c.name;
      dir.Write("go", "");
      ASSERT_TRUE(session.WaitUntil([&] { return session.Row(2) == "paused" && session.PendingInput() == 0; }))
          << c.name << "\n"
          << session.ScreenText();
    }
    session.SendKeys("\x1a");
    ASSERT_TRUE(session.WaitUntil([&] { return session.Stopped(); })) << c.name << "\n" << session.ScreenText();
    // All it wrote before it stopped has been read once the cursor shows.
    ASSERT_TRUE(session.WaitUntil([&] { return session.CursorVisible(); })) << c.name;
    EXPECT_EQ(session.Modes(), session.StartModes()) << c.name;
    EXPECT_TRUE(session.WaitUntil([&] { return session.Cursor() == c.stopped_at; })) << c.name << "\n"
                                                                                     << session.ScreenText();

    session.WriteAsOtherProgram("[1]+  Stopped\n$ fg\n");
    ASSERT_TRUE(session.WaitForText("$ fg")) << c.name;
    session.ContinueJob();
    ASSERT_TRUE(session.WaitUntil([&] { return !session.Stopped() && !session.CursorVisible(); }))
        << c.name << "\n"
        << session.ScreenText();
    if (c.lent) {
      EXPECT_EQ(session.Modes(), LentModes(session)) << c.name;
    } else {
      EXPECT_FALSE(session.Modes().Canonical()) << c.name;
      EXPECT_FALSE(session.Modes().FlowControl()) << c.name;
    }
    if (c.paused) {
      // Drawn again at once, and still held until a key.
      ASSERT_TRUE(session.WaitUntil([&] { return session.Row(3) == ""; })) << session.ScreenText();
      EXPECT_EQ(session.Row(2), "paused");
      EXPECT_EQ(session.Cursor(), (CursorPosition{2, 6})) << session.ScreenText();
      session.SendKeys("q");
    } else {
      dir.Write("go", "");
    }
    ASSERT_TRUE(session.WaitForExit()) << c.name << "\n" << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(0)) << c.name << ": " << session.Status().ToString();
    for (size_t row = 0; row < c.rows.size(); ++row) {
      EXPECT_EQ(session.Row(static_cast<int>(row)), c.rows[row]) << c.name << ", row " << row << "\n"
                                                                 << session.ScreenText();
    }
    EXPECT_EQ(session.Cursor(), (CursorPosition{static_cast<int>(c.rows.size()) - 1, 0})) << c.name;
    EXPECT_TRUE(session.CursorVisible()) << c.name;
    EXPECT_EQ(session.Modes(), session.StartModes()) << c.name;
  }
}

TEST(ConsoleTest, EveryEndLeavesTheCursorAtTheStartOfAFreshLine) {
  struct Case {
    const char* name;
    std::vector<std::string> commands;
    std::string keys;  // typed once everything before "await" is shown
    CursorPosition cursor;
    int status = 0;
  };
  const Case cases[] = {
      {"after a line", {"clear", "line:done"}, "", {2, 0}},
      {"after an empty line", {"clear", "line:done", "line:"}, "", {2, 0}},  // already on a fresh line
      {"after a full row", {"clear", "line:" + std::string(40, 'x')}, "", {2, 0}},
      {"after a move", {"clear", "move:3,7"}, "", {4, 0}},
      {"after a break", {"clear", "hide", "line:done", "await", "line:next", "line:never"}, "\x03", {3, 0}, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> commands;
    for (const std::string& command : c.commands) {
      if (command == "await") {
        commands.push_back("touch:" + dir.Join("shown"));
        commands.push_back("await:" + dir.Join("go"));
      } else {
        commands.push_back(command);
      }
    }
    PtySession session(Probe(commands), {.rows = 10, .columns = 40, .stderr_to_pipe = true});
    if (!c.keys.empty()) {
      ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")); })) << c.name;
      // Once the "z" has arrived, the keys before it have been taken in.
      session.SendKeys(c.keys + "z");
      ASSERT_TRUE(session.WaitUntil([&] { return session.PendingInput() == 1; })) << c.name;
      dir.Write("go", "");
    }
    ASSERT_TRUE(session.WaitForExit()) << c.name << "\n" << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(c.status)) << c.name << ": " << session.Status().ToString();
    EXPECT_EQ(session.Cursor(), c.cursor) << c.name << "\n" << session.ScreenText();
    EXPECT_EQ(session.Row(c.cursor.row), "") << c.name;
  }
}

// For a last message on standard error: the terminal as at the end, at once.
TEST(ConsoleTest, HandingTheTerminalBackEarlyIsLikeTheEnd) {
  TempDir dir;
  PtySession session(
      Probe({"clear", "hide", "line:done", "handback", "touch:" + dir.Join("back"), "await:" + dir.Join("go")}),
      {.rows = 10, .columns = 40});
  ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("back")); })) << session.ScreenText();
  // The terminal starts with a visible cursor: the line shows that the hidden
  // cursor has been read, and the visible one then comes from the hand-back.
  ASSERT_TRUE(session.WaitForText("done")) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntil([&] { return session.CursorVisible(); })) << session.ScreenText();
  EXPECT_EQ(session.Modes(), session.StartModes());
  EXPECT_TRUE(session.WaitUntil([&] { return session.Cursor() == CursorPosition{2, 0}; })) << session.ScreenText();
  dir.Write("go", "");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_EQ(session.Cursor(), (CursorPosition{2, 0})) << "no second fresh line\n" << session.ScreenText();
  EXPECT_EQ(session.Modes(), session.StartModes());
}

// A C1 control starts an escape sequence on some terminals: 0x9B is CSI, so
// "0x9B 2J" would clear the screen. The locale says how the terminal reads
// bytes; without a terminal the plain lines follow the same rule.
TEST(ConsoleTest, C1ControlsAreShownAsQuestionMarks) {
  struct Case {
    const char* locale;
    bool utf8_terminal;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"LC_ALL=C.UTF-8", true,
       "a\xc2\x9b"
       "2Jb\xc2\x85"
       "c\xc3\xa9",
       "a?2Jb?c\xc3\xa9"},
      {"LANG=xx_YY.UTF-8", true,
       "a\xc2\x9b"
       "2Jb",
       "a?2Jb"},  // not installed: the name decides
      {"LC_ALL=C", false,
       "a\x9b"
       "2Jb\x85"
       "c",
       "a?2Jb?c"},
      {"LC_ALL=POSIX", false,
       "a\x9b"
       "2J\x90"
       "b",
       "a?2J?b"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = {c.locale};
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      if (std::string(c.locale).rfind(std::string(name) + "=", 0) != 0) env.push_back(name);
    }
    PtySession session(Probe({"clear", "line:kept", "line:" + c.text}, env), {.utf8 = c.utf8_terminal});
    ASSERT_TRUE(session.WaitForExit()) << c.locale << "\n" << session.ScreenText();
    EXPECT_EQ(session.Row(1), "kept") << c.locale << "\n" << session.ScreenText();
    EXPECT_EQ(session.Row(2), c.shown) << c.locale << "\n" << session.ScreenText();

    const PlainRun run = RunWithoutTerminal(Probe({"line:" + c.text}, env));
    EXPECT_EQ(run.out, c.shown + "\n") << c.locale;
  }
}

TEST(ConsoleTest, BreakKeysEndTheRunAfterTheNextLineAndOtherKeysDoNot) {
  struct Case {
    const char* name;
    std::string keys;
    std::string procedure;  // empty: MAIN
    bool breaks;
  };
  const Case cases[] = {
      {"Ctrl-C", "\x03", "", true},  {"Alt-C", "\033c", "PROCESSQWK", true}, {"Alt-Shift-C", "\033C", "", true},
      {"ESC x", "\033x", "", false}, {"a plain c", "c", "", false},          {"an arrow key", "\033[A", "", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> commands;
    if (!c.procedure.empty()) commands.push_back("proc:" + c.procedure);
    for (std::string command : {"hide", "line:ready"}) commands.push_back(command);
    commands.push_back("touch:" + dir.Join("shown"));
    commands.push_back("await:" + dir.Join("go"));
    commands.push_back("line:after");
    commands.push_back("line:end");
    PtySession session(Probe(commands), {.stderr_to_pipe = true});
    // Keys typed while "ready" is still being shown would be taken after it.
    ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")); })) << c.name;
    // A "z" after the keys: once it has arrived, the keys before it have been
    // taken in by the terminal (Ctrl-C turned into the interrupt signal).
    const std::string keys = c.keys + "z";
    const int queued = static_cast<int>(keys.size()) - (c.keys == "\x03" ? 1 : 0);
    session.SendKeys(keys);
    ASSERT_TRUE(session.WaitUntil([&] { return session.PendingInput() == queued; })) << c.name;
    dir.Write("go", "");
    ASSERT_TRUE(session.WaitForExit()) << c.name << "\n" << session.ScreenText();
    EXPECT_EQ(session.Row(2), "after") << c.name << "\n" << session.ScreenText();
    if (c.breaks) {
      EXPECT_TRUE(session.Status().ExitedWith(1)) << c.name << ": " << session.Status().ToString();
      EXPECT_EQ(session.Stderr(), "Cancelled in " + (c.procedure.empty() ? "MAIN" : c.procedure) + "\n") << c.name;
      EXPECT_EQ(session.Row(3), "") << c.name;
    } else {
      EXPECT_TRUE(session.Status().ExitedWith(0)) << c.name << ": " << session.Status().ToString();
      EXPECT_EQ(session.Stderr(), "") << c.name;
      EXPECT_EQ(session.Row(3), "end") << c.name;
    }
    EXPECT_TRUE(session.CursorVisible()) << c.name;
    EXPECT_EQ(session.Modes(), session.StartModes()) << c.name;
  }
}

// The check between lines (for work that waits, such as a wait for another
// run's lock) ends the run on a break as a line would, before the next line,
// with a terminal (a break key, a break signal) and without one (a break
// signal); anything else lets the run go on.
TEST(ConsoleTest, CheckBetweenLinesActsOnABreak) {
  struct Case {
    const char* name;
    std::string keys;   // typed on the terminal
    int signal_number;  // or sent, 0 for none
    bool breaks;
  };
  const Case cases[] = {
      {"Alt-C", "\033c", 0, true},
      {"SIGTERM", "", SIGTERM, true},
      {"a plain key", "x", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::vector<std::string> commands = {"line:ready", "touch:" + dir.Join("shown"), "await:" + dir.Join("go"),
                                               "check", "line:after"};
    PtySession session(Probe(commands), {.stderr_to_pipe = true});
    ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")); })) << session.ScreenText();
    if (c.signal_number != 0) session.SendSignal(c.signal_number);
    if (!c.keys.empty()) {
      session.SendKeys(c.keys);
      ASSERT_TRUE(session.WaitUntil([&] { return session.PendingInput() == static_cast<int>(c.keys.size()); }));
    }
    dir.Write("go", "");
    ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(c.breaks ? 1 : 0)) << session.Status().ToString();
    EXPECT_EQ(session.Stderr(), c.breaks ? "Cancelled in MAIN\n" : "");
    EXPECT_EQ(session.Row(2), c.breaks ? "" : "after") << session.ScreenText();
    EXPECT_EQ(session.Modes(), session.StartModes());

    if (c.signal_number == 0) continue;
    TempDir plain_dir;
    PlainProcess plain(Probe(
        {"line:ready", "touch:" + plain_dir.Join("shown"), "await:" + plain_dir.Join("go"), "check", "line:after"}));
    for (int waited = 0; !FileExists(plain_dir.Join("shown")) && waited < 3000; ++waited) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_TRUE(FileExists(plain_dir.Join("shown")));
    kill(plain.pid(), c.signal_number);
    plain_dir.Write("go", "");
    const PlainRun run = plain.Finish();
    EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.ToString();
    EXPECT_EQ(run.out, "ready\n");
    EXPECT_EQ(run.err, "Cancelled in MAIN\n");
  }
}

TEST(ConsoleTest, InterruptSignalIsKeptUntilTheNextLineShown) {
  TempDir dir;
  PtySession session(
      Probe({"line:ready", "touch:" + dir.Join("shown"), "await:" + dir.Join("go"), "line:after", "line:end"}),
      {.stderr_to_pipe = true});
  ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")); })) << session.ScreenText();
  session.SendSignal(SIGINT);
  session.Pump(milliseconds(200));
  EXPECT_FALSE(session.Exited()) << "a break waits for the next line";
  dir.Write("go", "");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(1)) << session.Status().ToString();
  EXPECT_EQ(session.Stderr(), "Cancelled in MAIN\n");
  EXPECT_EQ(session.Row(2), "after");
  EXPECT_EQ(session.Row(3), "");
}

// SIGTERM and SIGHUP are breaks, like SIGINT: the run ends after its next
// line with status 1. SIGQUIT ends it at once. Either way the terminal is
// given back as it was.
TEST(ConsoleTest, EndingSignalsGiveTheTerminalBack) {
  struct Case {
    int signal_number;
    bool is_break;
  };
  for (const Case c : {Case{SIGTERM, true}, Case{SIGHUP, true}, Case{SIGQUIT, false}}) {
    SCOPED_TRACE("signal " + std::to_string(c.signal_number));
    TempDir dir;
    PtySession session(Probe({"hide", "line:ready", "proc:PROCESSQWK", "touch:" + dir.Join("shown"),
                              "await:" + dir.Join("go"), "line:after", "line:end"}),
                       {.stderr_to_pipe = true});
    ASSERT_TRUE(session.WaitUntil([&] { return FileExists(dir.Join("shown")) && !session.CursorVisible(); }))
        << session.ScreenText();
    session.SendSignal(c.signal_number);
    if (c.is_break) {
      session.Pump(milliseconds(200));
      EXPECT_FALSE(session.Exited()) << "a break waits for the next line";
      dir.Write("go", "");
    }
    ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
    if (c.is_break) {
      EXPECT_TRUE(session.Status().ExitedWith(1)) << session.Status().ToString();
      EXPECT_EQ(session.Stderr(), "Cancelled in PROCESSQWK\n");
      EXPECT_EQ(session.Row(2), "after");
      EXPECT_EQ(session.Row(3), "");
    } else {
      EXPECT_TRUE(session.Status().KilledBy(c.signal_number)) << session.Status().ToString();
    }
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_EQ(session.Modes(), session.StartModes());
  }
}

// The screen is the console only when standard output is the terminal:
// redirected, the lines go to standard output and nothing to the screen.
TEST(ConsoleTest, WithATerminalTheScreenIsTheConsoleOnlyForStandardOutput) {
  PtySession screen(Probe({"clear", "line:on the screen", "text: and after it"}), {.stderr_to_pipe = true});
  ASSERT_TRUE(screen.WaitForExit()) << screen.ScreenText();
  EXPECT_EQ(screen.Row(1), "on the screen and after it");
  EXPECT_EQ(screen.Stderr(), "");

  PtySession redirected(Probe({"clear", "line:on the screen", "text: and after it"}),
                        {.stdout_to_pipe = true, .stderr_to_pipe = true});
  ASSERT_TRUE(redirected.WaitForExit()) << redirected.ScreenText();
  EXPECT_EQ(redirected.ScreenText().find("on the screen"), std::string::npos) << redirected.ScreenText();
  EXPECT_EQ(redirected.Stdout(), "on the screen and after it\n");
  EXPECT_EQ(redirected.Stderr(), "");
}

TEST(ConsoleTest, WithoutATerminalLinesArePlainTextOnStandardOutput) {
  const PlainRun run = RunWithoutTerminal(
      Probe({"clear", "move:3,4", "hide", "line:Mervanik 1.0", "line:", "line:a\x1b[1mb\x13", "show"}));
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString();
  EXPECT_EQ(run.out, "Mervanik 1.0\n\na?[1mb?\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace platform::testing
