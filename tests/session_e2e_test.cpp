// The whole program, run as a user or cron runs it: the built mervanik in a
// temporary folder, a scripted archive tester on PATH in place of the built-in
// one (MERVANIK_TESTER names it), with and without a terminal. Logs are
// compared whole, with times and dates matched by pattern.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "mervanik_version.h"
#include "support/plain_run.h"
#include "support/pty_session.h"
#include "support/scripted_tester.h"
#include "testkit/log_grammar.h"
#include "testkit/temp_dir.h"

namespace {

using platform::testing::CursorPosition;
using platform::testing::Launch;
using platform::testing::PlainProcess;
using platform::testing::PlainRun;
using platform::testing::PtyOptions;
using platform::testing::PtySession;
using platform::testing::RunWithoutTerminal;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
namespace fs = std::filesystem;

const std::string kStart = testkit::kStartLine + "\r\n";
const std::string kEnd = testkit::kEndLine + "\r\n";

std::string Escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

std::string Totals(int processed, int accepted, int rejected) {
  return "Total packets processed: " + std::to_string(processed) +
         "\r\n       Packets accepted: " + std::to_string(accepted) +
         "\r\n       Packets rejected: " + std::to_string(rejected) + "\r\n";
}

class SessionE2eTest : public ::testing::Test {
 protected:
  SessionE2eTest() {
    platform::testing::InstallScriptedTester(dir_);
    dir_.MakeDir("run");
    dir_.MakeDir("qwk");
  }

  // SET1.QZ in reader/ with `line2` as its second line (nothing for a one-line file).
  void WriteConfig(const std::string& line2, const std::string& name = "SET1.QZ") {
    dir_.Write("reader/" + name, "LOMBRAY reader settings\r\n" + line2 + (line2.empty() ? "" : "\r\n"));
  }
  std::string AddPacket(const std::string& name) { return dir_.Write("qwk/" + name, "packet " + name); }

  // The packets were made just now: judged at once rather than left as still arriving.
  Launch Mervanik(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    args.insert(args.begin(), {"--min-age", "0"});
    env.push_back("PATH=" + dir_.Join("bin") + ":/usr/bin:/bin");
    env.push_back("MERVANIK_TESTER=pkunzip");
    env.push_back("GO_FILE=" + dir_.Join("go"));
    return Launch{MERVANIK_BINARY, std::move(args), std::move(env), dir_.Join("run")};
  }
  PlainRun Run(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    return RunWithoutTerminal(Mervanik(std::move(args), std::move(env)));
  }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  // Waits, at most 30 s, until a WAIT packet's tester has started.
  bool WaitForTester(PtySession& session) const {
    return session.WaitUntil([&] { return FileExists(dir_.Join("go.started")); });
  }

  // The packet names in the order the host lists the packet folder.
  std::vector<std::string> HostOrder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Join("qwk"))) names.push_back(entry.path().filename());
    return names;
  }

  TempDir dir_;
};

TEST_F(SessionE2eTest, FirstRunCreatesTheLogAndTheSecondAppendsToIt) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("MAIL.QWK");
  PlainRun first = Run({dir_.Join("reader")});
  ASSERT_TRUE(first.status.ExitedWith(0)) << first.status.ToString() << first.err;
  const std::string record = kStart + "MAIL\\.QWK OK\\.\r\n" + Totals(1, 1, 0) + kEnd;
  EXPECT_TRUE(std::regex_match(Log(), std::regex(record))) << Log();

  PlainRun second = Run({dir_.Join("reader")});
  ASSERT_TRUE(second.status.ExitedWith(0));
  EXPECT_TRUE(std::regex_match(Log(), std::regex(record + record))) << Log();
}

TEST_F(SessionE2eTest, EmptyPacketFolderHasNothingToDo) {
  WriteConfig(dir_.Join("qwk/"));
  dir_.Write("qwk/notes.txt", "not a packet");
  PlainRun run = Run({dir_.Join("reader")});
  ASSERT_TRUE(run.status.ExitedWith(0));
  EXPECT_TRUE(std::regex_match(
      Log(), std::regex(kStart + "No mail packets found - nothing for me to do!\r\n" + Totals(0, 0, 0) + kEnd)))
      << Log();
  EXPECT_EQ(run.out, "Mervanik " MERVANIK_VERSION
                     "\nChecks QWK mail packets and deletes the damaged ones\n\nMervanik processing completed.\n"
                     "0 packets\n");
}

TEST_F(SessionE2eTest, FailedPacketIsDeletedAndCounted) {
  WriteConfig(dir_.Join("qwk/"));
  for (const char* name : {"ONE.QWK", "BAD.QWK", "three.qwk"}) AddPacket(name);
  const std::vector<std::string> order = HostOrder();
  PlainRun run = Run({dir_.Join("reader")});
  ASSERT_TRUE(run.status.ExitedWith(0));

  std::string lines;
  std::string shown = "Mervanik " MERVANIK_VERSION "\nChecks QWK mail packets and deletes the damaged ones\n";
  for (const std::string& name : order) {
    shown += "Processing " + name + (name == "BAD.QWK" ? "... failed, deleted\n" : "... OK\n");
    lines += name == "BAD.QWK" ? "BAD\\.QWK failed integrity check\\.\r\n  Error returned by PKZip: 3\r\n"
                                 "  File has been deleted\\.\r\n"
                               : Escape(name) + " OK\\.\r\n";
  }
  EXPECT_TRUE(std::regex_match(Log(), std::regex(kStart + lines + Totals(3, 2, 1) + kEnd))) << Log();
  EXPECT_EQ(run.out, shown + "\nMervanik processing completed.\n3 packets: 2 OK, 1 deleted\n");
  EXPECT_FALSE(FileExists(dir_.Join("qwk/BAD.QWK")));
  EXPECT_TRUE(FileExists(dir_.Join("qwk/ONE.QWK")));
  EXPECT_TRUE(FileExists(dir_.Join("qwk/three.qwk")));
}

TEST_F(SessionE2eTest, MissingTesterKeepsEveryPacket) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("ONE.QWK");
  AddPacket("BAD.QWK");
  PlainRun run = RunWithoutTerminal(Launch{MERVANIK_BINARY,
                                           {"--min-age", "0", dir_.Join("reader")},
                                           {"PATH=" + dir_.MakeDir("empty"), "MERVANIK_TESTER=pkunzip"},
                                           dir_.Join("run")});
  // Packets left untested need a person: the status and standard error say so.
  ASSERT_TRUE(run.status.ExitedWith(4)) << run.status.ToString();
  EXPECT_EQ(run.err, "mervanik: 2 packets left untested: the archive tester did not run\n");
  std::string lines;
  for (const std::string& name : HostOrder())
    lines += Escape(name) + " not tested: the archive tester did not run\\.\r\n";
  EXPECT_TRUE(
      std::regex_match(Log(), std::regex(kStart + lines + Totals(2, 0, 0) + "       Packets untested: 2\r\n" + kEnd)))
      << Log();
  EXPECT_TRUE(FileExists(dir_.Join("qwk/ONE.QWK")));
  EXPECT_TRUE(FileExists(dir_.Join("qwk/BAD.QWK")));
}

// Each early end: its message, exit status 3 with the reason on standard
// error, and a log neither created nor changed. (A SET1.QZ that cannot be read
// at all needs a run as another user: reader_settings_e2e_test.cpp.)
TEST_F(SessionE2eTest, EarlyEndsLeaveTheLogAlone) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string message;
  };
  const std::string missing = dir_.Join("gone") + "/";
  const std::vector<Case> cases = {
      {"no SET1.QZ", [] {}, "Unable to locate LOMBRAY configuration file"},
      {"missing packet folder", [&] { WriteConfig(missing); },
       "Directory " + std::regex_replace(missing, std::regex("/"), "\\") + " does not exist"},
      {"one-line SET1.QZ", [&] { WriteConfig(""); }, "Directory  does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.Join("reader"));
    fs::create_directories(dir_.Join("reader"));
    c.arrange();
    for (const bool log_exists : {false, true}) {
      fs::remove(dir_.Join("run/MERVA.LOG"));
      if (log_exists) dir_.Write("run/MERVA.LOG", "old record\r\n");
      PlainRun run = Run({dir_.Join("reader")});
      EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString();
      EXPECT_TRUE(run.err.starts_with("mervanik: ") && run.err.ends_with("; nothing was checked\n")) << run.err;
      EXPECT_EQ(run.out, "Mervanik " MERVANIK_VERSION "\nChecks QWK mail packets and deletes the damaged ones\n" +
                             c.message + "\n");
      EXPECT_EQ(FileExists(dir_.Join("run/MERVA.LOG")), log_exists);
      if (log_exists) {
        EXPECT_EQ(Log(), "old record\r\n");
      }
    }
  }
}

// The ways to name the reader's folder, and the ways its SET1.QZ names the
// packet folder: every one reaches the same packet.
TEST_F(SessionE2eTest, ArgumentAndConfigurationForms) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string line2;
    std::string working_dir;  // relative to the temp folder
    std::vector<std::string> env;
    std::string config_name = "SET1.QZ";
  };
  const std::string reader = dir_.Join("reader");
  const std::string qwk_slash = dir_.Join("qwk/");
  const std::string qwk_backslash = std::regex_replace(qwk_slash, std::regex("/"), "\\");
  const std::vector<Case> cases = {
      {"no argument: the current folder", {}, qwk_slash, "reader", {}},
      {"without trailing backslash", {reader}, qwk_slash, "run", {}},
      {"with trailing backslash", {reader + "\\"}, qwk_slash, "run", {}},
      {"a // word before it", {"//quiet", reader}, qwk_slash, "run", {}},
      {"forward slash directory", {reader + "/"}, qwk_slash, "run", {}},
      {"backslash directory", {std::regex_replace(reader, std::regex("/"), "\\")}, qwk_backslash, "run", {}},
      {"mapped drive C:", {"C:\\READER"}, "C:/QWK/", "run", {"MERVANIK_DRIVE_C=" + dir_.path()}},
      {"drive in lower case", {"c:\\reader\\"}, "c:\\qwk\\", "run", {"MERVANIK_DRIVE_C=" + dir_.path()}},
      {"stored as set1.qz", {reader}, qwk_slash, "run", {}, "set1.qz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(reader);
    WriteConfig(c.line2, c.config_name);
    AddPacket("MAIL.QWK");
    const std::string log_path = dir_.Join(c.working_dir + "/MERVA.LOG");
    fs::remove(log_path);
    Launch launch = Mervanik(c.args, c.env);
    launch.working_dir = dir_.Join(c.working_dir);
    PlainRun run = RunWithoutTerminal(launch);
    EXPECT_TRUE(run.status.ExitedWith(0));
    EXPECT_NE(run.out.find("Processing MAIL.QWK..."), std::string::npos) << run.out;
    EXPECT_TRUE(
        std::regex_match(ReadFile(log_path), std::regex(kStart + "MAIL\\.QWK OK\\.\r\n" + Totals(1, 1, 0) + kEnd)))
        << ReadFile(log_path);
  }
}

// Under a terminal of 12 rows: the screen shows the run, each packet's
// verdict on its own row, and the summary after the closing line.
TEST_F(SessionE2eTest, TerminalShowsTheRunOnItsRows) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("WAIT.QWK");
  AddPacket("BAD.QWK");
  const std::vector<std::string> order = HostOrder();
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60});
  ASSERT_TRUE(WaitForTester(session)) << session.ScreenText();
  EXPECT_EQ(session.Row(2), "Mervanik " MERVANIK_VERSION);
  EXPECT_EQ(session.Row(3), "Checks QWK mail packets and deletes the damaged ones");
  const int wait_row = order.front() == "WAIT.QWK" ? 5 : 6;
  EXPECT_EQ(session.Row(wait_row), "Processing WAIT.QWK...");
  EXPECT_FALSE(session.CursorVisible());
  dir_.Write("go", "");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(0));
  EXPECT_EQ(session.Row(wait_row), "Processing WAIT.QWK... OK");
  EXPECT_EQ(session.Row(wait_row == 5 ? 6 : 5), "Processing BAD.QWK... failed, deleted");
  EXPECT_EQ(session.Row(7), "");
  EXPECT_EQ(session.Row(8), "Mervanik processing completed.");
  EXPECT_EQ(session.Row(9), "2 packets: 1 OK, 1 deleted");
  // The shell's prompt gets a row of its own.
  EXPECT_EQ(session.Cursor(), (CursorPosition{10, 0}));
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.Modes(), session.StartModes());
}

// Standard output redirected at a terminal ("mervanik READER > FILE"): the
// plain lines go into the file, the screen is left alone, and Ctrl-C still
// breaks, through the terminal's interrupt signal.
TEST_F(SessionE2eTest, StandardOutputRedirectedFromATerminalGetsThePlainLines) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("ONE.QWK");
  PtySession plain(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60, .stdout_to_pipe = true});
  ASSERT_TRUE(plain.WaitForExit()) << plain.ScreenText();
  EXPECT_TRUE(plain.Status().ExitedWith(0));
  EXPECT_EQ(plain.Stdout(), "Mervanik " MERVANIK_VERSION
                            "\nChecks QWK mail packets and deletes the damaged ones\nProcessing ONE.QWK... OK\n\n"
                            "Mervanik processing completed.\n1 packet: 1 OK\n");
  EXPECT_EQ(plain.ScreenText().find("Mervanik"), std::string::npos) << plain.ScreenText();

  AddPacket("WAIT.QWK");
  PtySession broken(Mervanik({dir_.Join("reader")}),
                    PtyOptions{.rows = 12, .columns = 60, .stdout_to_pipe = true, .stderr_to_pipe = true});
  ASSERT_TRUE(WaitForTester(broken));
  broken.SendKeys("\x03");
  ASSERT_TRUE(broken.WaitForExit()) << broken.ScreenText();
  EXPECT_TRUE(broken.Status().ExitedWith(1)) << broken.Status().ToString();
  EXPECT_EQ(broken.Stderr(), "Cancelled in PROCESSQWK\n");
  EXPECT_TRUE(FileExists(dir_.Join("qwk/WAIT.QWK")));
}

TEST_F(SessionE2eTest, TerminalScrollsWhenPacketsOutnumberRows) {
  WriteConfig(dir_.Join("qwk/"));
  for (int i = 0; i < 15; ++i) AddPacket("P" + std::to_string(i) + ".QWK");
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 10, .columns = 40});
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(0));
  const std::vector<std::string> order = HostOrder();
  // The fresh line for the shell's prompt scrolls once more.
  EXPECT_EQ(session.Row(9), "");
  EXPECT_EQ(session.Row(8), "15 packets: 15 OK");
  EXPECT_EQ(session.Row(7), "Mervanik processing completed.");
  EXPECT_EQ(session.Row(6), "");
  EXPECT_EQ(session.Row(5), "Processing " + order.back() + "... OK");
  EXPECT_EQ(session.Row(0), "Processing " + order[order.size() - 6] + "... OK");
  EXPECT_EQ(session.Cursor(), (CursorPosition{9, 0}));
  EXPECT_TRUE(session.CursorVisible());
}

TEST_F(SessionE2eTest, EarlyEndUnderATerminalRestoresTheCursor) {
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60});
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(3)) << session.Status().ToString();
  EXPECT_EQ(session.Row(4), "Unable to locate LOMBRAY configuration file");
  // The reason comes on standard error below the console's lines, once the
  // terminal is handed back.
  EXPECT_TRUE(session.Row(5).starts_with("mervanik: ")) << session.ScreenText();
  EXPECT_NE(session.ScreenText().find("nothing was checked"), std::string::npos) << session.ScreenText();
  EXPECT_GT(session.Cursor().row, 5) << session.ScreenText();
  EXPECT_EQ(session.Cursor().column, 0) << session.ScreenText();
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.Modes(), session.StartModes());
}

// Ctrl-C while a packet is tested: the tester dies with the interrupt, the
// run ends after the next line shown, and the log keeps what it had.
TEST_F(SessionE2eTest, CtrlCCancelsTheRun) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("WAIT1.QWK");
  AddPacket("WAIT2.QWK");
  const std::string first = HostOrder().front();
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60, .stderr_to_pipe = true});
  ASSERT_TRUE(WaitForTester(session)) << session.ScreenText();
  EXPECT_EQ(session.Row(5), "Processing " + first + "...");
  session.SendKeys("\x03");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(1)) << session.Status().ToString();
  EXPECT_EQ(session.Stderr(), "Cancelled in PROCESSQWK\n");
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.Modes(), session.StartModes());
  EXPECT_TRUE(
      std::regex_match(Log(), std::regex(kStart + Escape(first) + " not tested: the run was interrupted\\.\r\n")))
      << Log();
  EXPECT_TRUE(FileExists(dir_.Join("qwk/WAIT1.QWK")));
  EXPECT_TRUE(FileExists(dir_.Join("qwk/WAIT2.QWK")));
}

// Ctrl-S typed while a packet is tested, on a terminal with flow control as
// terminals start, holds the run after the next text shown (the packet's
// verdict) until another key.
TEST_F(SessionE2eTest, CtrlSHoldsTheRunUntilAnotherKey) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("WAIT1.QWK");
  AddPacket("WAIT2.QWK");
  const std::string first = HostOrder().front();
  const std::string second = HostOrder().back();
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60});
  ASSERT_TRUE(session.StartModes().FlowControl());
  ASSERT_TRUE(WaitForTester(session)) << session.ScreenText();
  session.SendKeys("\x13");
  // The tester runs in the terminal's own modes but for flow control and echo:
  // the key waits for the run, unseen (with flow control on, the terminal would
  // have taken it and stopped instead).
  session.Pump(std::chrono::milliseconds(500));
  EXPECT_EQ(session.ScreenText().find("^S"), std::string::npos) << session.ScreenText();
  dir_.Write("go", "");
  ASSERT_TRUE(session.WaitUntil([&] { return session.Row(5).ends_with(" OK"); })) << session.ScreenText();
  session.Pump(std::chrono::milliseconds(500));
  EXPECT_FALSE(session.Exited()) << session.ScreenText();
  EXPECT_EQ(session.ScreenText().find("Processing " + second), std::string::npos) << session.ScreenText();
  EXPECT_TRUE(session.Row(5).starts_with("Processing " + first + "...")) << session.ScreenText();
  EXPECT_EQ(Log().find("Total packets"), std::string::npos);
  session.SendKeys("x");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
  EXPECT_TRUE(session.WaitForText("Mervanik processing completed."));
  EXPECT_NE(Log().find("Total packets processed: 2"), std::string::npos);
}

// Ctrl-Z while a packet is tested, under a shell with job control: the run and
// its tester stop with the terminal handed back; "fg" has the run take it again
// and end with its lines where they belong, the shell's messages gone.
TEST_F(SessionE2eTest, CtrlZSuspendsTheRunAndFgResumesIt) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("WAIT.QWK");
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60, .job_control = true});
  ASSERT_TRUE(WaitForTester(session)) << session.ScreenText();
  session.SendKeys("\x1a");
  ASSERT_TRUE(session.WaitUntil([&] { return session.Stopped(); })) << session.ScreenText();
  ASSERT_TRUE(session.WaitUntil([&] { return session.CursorVisible(); })) << session.ScreenText();
  EXPECT_EQ(session.Modes(), session.StartModes());
  EXPECT_TRUE(session.WaitUntil([&] { return session.Cursor() == CursorPosition{6, 0}; })) << session.ScreenText();
  session.WriteAsOtherProgram("\n[1]+  Stopped    mervanik\n$ fg\nmervanik\n");
  ASSERT_TRUE(session.WaitForText("$ fg")) << session.ScreenText();

  session.ContinueJob();
  ASSERT_TRUE(session.WaitUntil([&] { return !session.Stopped() && !session.CursorVisible(); }))
      << session.ScreenText();
  EXPECT_FALSE(session.Modes().FlowControl());
  // Drawn again at once, while the tester still runs: the shell's lines are gone.
  EXPECT_TRUE(session.WaitUntil([&] { return session.ScreenText().find("$ fg") == std::string::npos; }))
      << session.ScreenText();
  EXPECT_EQ(session.Row(5), "Processing WAIT.QWK...");
  EXPECT_EQ(session.Cursor(), (CursorPosition{5, 22}));
  EXPECT_FALSE(FileExists(dir_.Join("go")));
  dir_.Write("go", "");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
  const std::vector<std::string> rows = {"",
                                         "",
                                         "Mervanik " MERVANIK_VERSION,
                                         "Checks QWK mail packets and deletes the damaged ones",
                                         "",
                                         "Processing WAIT.QWK... OK",
                                         "",
                                         "Mervanik processing completed.",
                                         "1 packet: 1 OK",
                                         ""};
  for (size_t row = 0; row < rows.size(); ++row) {
    EXPECT_EQ(session.Row(static_cast<int>(row)), rows[row]) << "row " << row << "\n" << session.ScreenText();
  }
  EXPECT_EQ(session.Cursor(), (CursorPosition{9, 0}));
  EXPECT_TRUE(session.CursorVisible());
  EXPECT_EQ(session.Modes(), session.StartModes());
  EXPECT_NE(Log().find("Total packets processed: 1"), std::string::npos) << Log();
}

// Keys typed while an outside tester runs stay off the screen: the terminal's
// own modes are lent to it without echo. A whole line is typed, since only
// that shows as input in those modes; the run takes the keys afterwards and
// goes on.
TEST_F(SessionE2eTest, KeysTypedWhileATesterRunsAreNotEchoed) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("WAIT.QWK");
  PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60});
  ASSERT_TRUE(WaitForTester(session)) << session.ScreenText();
  session.SendKeys("abc\r");
  ASSERT_TRUE(session.WaitUntil([&] { return session.PendingInput() == 4; })) << session.ScreenText();
  session.Pump(std::chrono::milliseconds(200));
  EXPECT_EQ(session.Row(5), "Processing WAIT.QWK...");
  EXPECT_EQ(session.Row(6), "");
  EXPECT_EQ(session.Cursor(), (CursorPosition{5, 22}));
  dir_.Write("go", "");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
  EXPECT_EQ(session.ScreenText().find("abc"), std::string::npos) << session.ScreenText();
  EXPECT_NE(Log().find("WAIT.QWK OK.\r\nTotal packets processed: 1\r\n"), std::string::npos) << Log();
}

// "bg" after Ctrl-Z: the run goes on behind the shell and draws nothing, so the
// shell's screen and cursor stay as the shell left them, whether the run then
// ends there or comes back with "fg", which draws its screen again at once,
// with the line it reached meanwhile. Each packet's test waits for a file of
// its own.
TEST_F(SessionE2eTest, RunInTheBackgroundDrawsNothingUntilFg) {
  constexpr const char* kTester = R"(#!/bin/sh
go=$GO_FILE.${2##*[\\/]}
: > "$go.started"; i=0; while [ ! -e "$go" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
exit 0
)";
  fs::permissions(dir_.Write("bin/pkunzip", kTester), fs::perms::owner_all);
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("ONE.QWK");
  AddPacket("TWO.QWK");
  const std::vector<std::string> order = HostOrder();
  const auto started = [&](const std::string& packet) { return FileExists(dir_.Join("go." + packet + ".started")); };
  const auto release = [&](const std::string& packet) { dir_.Write("go." + packet, ""); };
  for (const bool fg : {true, false}) {
    SCOPED_TRACE(fg ? "fg before the end" : "the end in the background");
    for (const std::string& packet : order) {
      fs::remove(dir_.Join("go." + packet));
      fs::remove(dir_.Join("go." + packet + ".started"));
    }
    PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.rows = 12, .columns = 60, .job_control = true});
    ASSERT_TRUE(session.WaitUntil([&] { return started(order[0]); })) << session.ScreenText();
    session.SendKeys("\x1a");
    ASSERT_TRUE(session.WaitUntil([&] { return session.Stopped() && session.CursorVisible(); }))
        << session.ScreenText();
    session.WriteAsOtherProgram("\n[1]+  Stopped    mervanik\n$ bg\n[1]+ mervanik &\n$ ");
    ASSERT_TRUE(session.WaitForText("[1]+ mervanik &")) << session.ScreenText();
    const CursorPosition prompt = session.Cursor();
    ASSERT_EQ(prompt, (CursorPosition{10, 2})) << session.ScreenText();
    session.ContinueJobInBackground();
    ASSERT_TRUE(session.WaitUntil([&] { return !session.Stopped(); })) << session.ScreenText();

    // The next packet's line is shown to nobody while the run is behind the shell.
    release(order[0]);
    ASSERT_TRUE(session.WaitUntil([&] { return started(order[1]); })) << session.ScreenText();
    session.Pump(std::chrono::milliseconds(300));
    EXPECT_EQ(session.ScreenText().find("Processing " + order[1]), std::string::npos) << session.ScreenText();
    EXPECT_EQ(session.Cursor(), prompt) << session.ScreenText();
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_EQ(session.Modes(), session.StartModes());

    if (fg) {
      session.WriteAsOtherProgram("fg\nmervanik\n");
      session.ContinueJob();
      // Drawn again at once, while the second packet's test still runs.
      EXPECT_TRUE(session.WaitUntil([&] {
        return session.Row(6) == "Processing " + order[1] + "..." && !session.CursorVisible() &&
               session.ScreenText().find("$ bg") == std::string::npos;
      })) << session.ScreenText();
      EXPECT_TRUE(session.Row(5).starts_with("Processing " + order[0] + "...")) << session.ScreenText();
      const int line_end = static_cast<int>(("Processing " + order[1] + "...").size());
      EXPECT_EQ(session.Cursor(), (CursorPosition{6, line_end})) << session.ScreenText();
      EXPECT_FALSE(session.Modes().Echo());
      EXPECT_FALSE(session.Modes().FlowControl());
    }
    release(order[1]);
    ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(0)) << session.Status().ToString();
    EXPECT_TRUE(session.CursorVisible());
    EXPECT_EQ(session.Modes(), session.StartModes());
    if (fg) {
      EXPECT_NE(session.ScreenText().find("Mervanik processing completed."), std::string::npos) << session.ScreenText();
      EXPECT_EQ(session.Cursor().column, 0) << session.ScreenText();
    } else {
      // Never drawn over the shell, not even the end: the cursor waits after its prompt.
      EXPECT_EQ(session.ScreenText().find("Processing " + order[1]), std::string::npos) << session.ScreenText();
      EXPECT_EQ(session.ScreenText().find("Mervanik processing completed."), std::string::npos) << session.ScreenText();
      EXPECT_EQ(session.Cursor(), prompt) << session.ScreenText();
    }
    EXPECT_NE(Log().rfind("Total packets processed: 2\r\n"), std::string::npos) << Log();
  }
}

// A break during the last packet's test ends the run as during any other
// (CtrlCCancelsTheRun): the packet's verdict line comes first, so the record
// ends with that packet, without totals, with a terminal or without.
TEST_F(SessionE2eTest, BreakDuringTheLastPacketsTest) {
  WriteConfig(dir_.Join("qwk/"));
  AddPacket("WAIT.QWK");
  const std::string untested = Escape("WAIT.QWK not tested: the run was interrupted.\r\n");
  {
    SCOPED_TRACE("on a terminal");
    PtySession session(Mervanik({dir_.Join("reader")}), PtyOptions{.stderr_to_pipe = true});
    ASSERT_TRUE(WaitForTester(session)) << session.ScreenText();
    session.SendSignal(SIGTERM);
    ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(1)) << session.Status().ToString();
    EXPECT_EQ(session.Stderr(), "Cancelled in PROCESSQWK\n");
    EXPECT_TRUE(std::regex_match(Log(), std::regex(kStart + untested))) << Log();
    EXPECT_TRUE(FileExists(dir_.Join("qwk/WAIT.QWK")));
  }
  fs::remove(dir_.Join("run/MERVA.LOG"));
  fs::remove(dir_.Join("go.started"));
  {
    SCOPED_TRACE("without a terminal");
    PlainProcess mervanik(Mervanik({dir_.Join("reader")}));
    for (int waited = 0; waited < 3000 && !FileExists(dir_.Join("go.started")); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(FileExists(dir_.Join("go.started")));
    kill(mervanik.pid(), SIGTERM);
    const PlainRun run = mervanik.Finish();
    EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.ToString();
    EXPECT_EQ(run.err, "Cancelled in PROCESSQWK\n");
    EXPECT_TRUE(std::regex_match(Log(), std::regex(kStart + untested))) << Log();
    EXPECT_TRUE(FileExists(dir_.Join("qwk/WAIT.QWK")));
  }
}

}  // namespace
