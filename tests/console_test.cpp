// The process's console under a real pseudo-terminal (read back through a
// terminal emulator, not by matching escape bytes) and with no terminal at all,
// driven by the console probe.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "support/plain_run.h"
#include "support/pty_session.h"

namespace platform::testing {
namespace {

using std::chrono::milliseconds;

Launch Probe(std::vector<std::string> commands, std::vector<std::string> env = {}) {
  return {MERVANIK_CONSOLE_PROBE, std::move(commands), std::move(env), ""};
}

TEST(ConsoleTest, LinesLandOnTheirRowsWhateverTheTerminalType) {
  // A terminal that terminfo does not know, or no TERM at all, falls back to ANSI.
  for (const char* term : {"TERM=xterm", "TERM=vt100", "TERM=no-such-terminal", "TERM"}) {
    PtySession session(Probe({"clear", "move:0,0", "move:1,0", "line:Mervanik 1.0", "line:second line",
                              "move:4,0", "line:Processing A.QWK..."},
                             {term}));
    ASSERT_TRUE(session.WaitForExit()) << term << "\n" << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
    const std::vector<std::string> expected = {
        "", "", "Mervanik 1.0", "second line", "", "Processing A.QWK..."};
    for (int row = 0; row < 6; ++row) {
      EXPECT_EQ(session.Row(row), expected[row]) << term << ", row " << row << "\n" << session.ScreenText();
    }
    EXPECT_EQ(session.Cursor(), (CursorPosition{5, 19})) << term;
  }
}

TEST(ConsoleTest, MoreLinesThanRowsScrollTheScreen) {
  PtySession session(Probe({"clear", "lines:15"}), {.rows = 10, .columns = 40});
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  for (int row = 0; row < 10; ++row) EXPECT_EQ(session.Row(row), "Line " + std::to_string(row + 6));
  EXPECT_EQ(session.ScrolledOff(),
            (std::vector<std::string>{"", "Line 1", "Line 2", "Line 3", "Line 4", "Line 5"}));
  EXPECT_EQ(session.Cursor(), (CursorPosition{9, 7}));
}

TEST(ConsoleTest, TextWrapsAtTheLastColumn) {
  struct Case {
    size_t length;
    std::vector<std::string> rows;  // rows 1.. after the text and the line "next"
    CursorPosition cursor;          // after "next"
  };
  const Case cases[] = {
      {45, {std::string(20, 'x'), std::string(20, 'x'), std::string(5, 'x'), "next"}, {4, 4}},
      {20, {std::string(20, 'x'), "next"}, {2, 4}},  // a full row leaves no blank row behind
      {19, {std::string(19, 'x'), "next"}, {2, 4}},
  };
  for (const Case& c : cases) {
    PtySession session(Probe({"clear", "line:" + std::string(c.length, 'x'), "line:next"}),
                       {.rows = 10, .columns = 20});
    ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(session.Row(static_cast<int>(i) + 1), c.rows[i]) << c.length << " bytes\n"
                                                                 << session.ScreenText();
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

TEST(ConsoleTest, OriginalTerminalModesLendTheStartModesForTheirScope) {
  TempDir dir;
  PtySession session(Probe(
      {"line:ready", "lend", "await:" + dir.Join("one"), "unlend", "line:back", "await:" + dir.Join("two")}));
  ASSERT_TRUE(session.WaitUntil([&] {
    return session.Row(1) == "ready" && session.Modes() == session.StartModes();
  })) << session.ScreenText();
  dir.Write("one", "");
  ASSERT_TRUE(session.WaitForText("back")) << session.ScreenText();
  EXPECT_FALSE(session.Modes().Canonical());
  EXPECT_FALSE(session.Modes().FlowControl());
  dir.Write("two", "");
  ASSERT_TRUE(session.WaitForExit());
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

TEST(ConsoleTest, BreakKeysEndTheRunAfterTheNextLineAndOtherKeysDoNot) {
  struct Case {
    const char* name;
    std::string keys;
    std::string procedure;  // empty: MAIN
    bool breaks;
  };
  const Case cases[] = {
      {"Ctrl-C", "\x03", "", true},       {"Alt-C", "\033c", "PROCESSQWK", true},
      {"Alt-Shift-C", "\033C", "", true}, {"ESC x", "\033x", "", false},
      {"a plain c", "c", "", false},      {"an arrow key", "\033[A", "", false},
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
      EXPECT_EQ(session.Stderr(), "Cancelled in " + (c.procedure.empty() ? "MAIN" : c.procedure) + "\n")
          << c.name;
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

TEST(ConsoleTest, InterruptSignalIsKeptUntilTheNextLineShown) {
  TempDir dir;
  PtySession session(Probe({"line:ready", "touch:" + dir.Join("shown"), "await:" + dir.Join("go"),
                            "line:after", "line:end"}),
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

TEST(ConsoleTest, EndingSignalsGiveTheTerminalBack) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT}) {
    TempDir dir;
    PtySession session(Probe({"hide", "line:ready", "await:" + dir.Join("never")}));
    ASSERT_TRUE(session.WaitUntil([&] { return session.Row(1) == "ready" && !session.CursorVisible(); }))
        << "signal " << signal_number << "\n"
        << session.ScreenText();
    session.SendSignal(signal_number);
    ASSERT_TRUE(session.WaitForExit()) << "signal " << signal_number;
    EXPECT_TRUE(session.Status().KilledBy(signal_number)) << session.Status().ToString();
    EXPECT_TRUE(session.CursorVisible()) << "signal " << signal_number;
    EXPECT_EQ(session.Modes(), session.StartModes()) << "signal " << signal_number;
  }
}

TEST(ConsoleTest, WithATerminalNothingGoesToStandardOutput) {
  PtySession session(Probe({"clear", "line:on the screen"}),
                     {.stdout_to_pipe = true, .stderr_to_pipe = true});
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_EQ(session.Row(1), "on the screen");
  EXPECT_EQ(session.Stdout(), "");
  EXPECT_EQ(session.Stderr(), "");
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
