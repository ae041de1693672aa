#include "packetcheck/process_qwk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filelib/file_handles.h"
#include "platform/services.h"
#include "platform/testing/recording_console.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_runner.h"
#include "platform/testing/temp_dir.h"

namespace packetcheck {
namespace {

using platform::testing::ReadFile;
using platform::testing::TempDir;

// A tester on PATH that records its arguments (one "[word]" line each, after
// a line with their count) and exits as the packet's name says: "EXIT<n>" in
// the name exits n, "KILL" kills itself with a signal, anything else exits 0.
constexpr const char* kTesterScript = R"(#!/bin/sh
{ echo "$#"; for a in "$@"; do printf '[%s]\n' "$a"; done; } >> "$TESTER_ARGS"
case $2 in
  *KILL*) kill -9 $$ ;;
  *EXIT*) code=${2##*EXIT}; exit "${code%%.*}" ;;
esac
exit 0
)";

class ProcessQwkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.MakeDir("qwk");
    tester_dir_ = dir_.MakeDir("bin");
    args_path_ = dir_.Join("args");
    SetTester(kTesterScript);
    const char* path = std::getenv("PATH");
    env_.emplace(platform::testing::ScopedEnv::Values{
        {"PATH", tester_dir_ + ":" + (path ? path : "")}, {"TESTER_ARGS", args_path_}});
    const int16_t handle = filelib::FCREATE(dir_.Join("MERVA.LOG").c_str());
    ASSERT_GE(handle, 0);
    log_.emplace(handle);
  }
  void TearDown() override {
    log_->Close();
    env_.reset();
  }

  void SetTester(const std::string& script) {
    const std::string path = dir_.Write("bin/pkunzip", script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string AddPacket(const std::string& name) { return dir_.Write("qwk/" + name, "PK\x03\x04 packet"); }
  std::string PacketDir() const { return dir_.Join("qwk") + "/"; }
  Verdict Check(const std::string& name) {
    platform::DirEntry entry;
    entry.name = name;
    return PROCESSQWK(entry, *log_, PacketDir());
  }
  std::string Log() const { return ReadFile(dir_.Join("MERVA.LOG")); }
  std::string TesterArgs() const { return ReadFile(args_path_); }

  TempDir dir_;
  platform::testing::RecordingConsole console_;
  platform::ScopedServices services_{{.console = &console_}};
  std::string tester_dir_;
  std::string args_path_;
  std::optional<platform::testing::ScopedEnv> env_;
  std::optional<SessionLog> log_;
};

TEST_F(ProcessQwkTest, PassedPacketIsKeptAndLoggedOnOneLine) {
  const std::string packet = AddPacket("MAIL.QWK");
  EXPECT_EQ(Check("MAIL.QWK"), Verdict::kPassed);
  EXPECT_TRUE(platform::testing::FileExists(packet));
  EXPECT_EQ(Log(), "MAIL.QWK OK.\r\n");
  EXPECT_EQ(TesterArgs(), "2\n[/t]\n[" + packet + "]\n");
  EXPECT_EQ(console_.Lines(), std::vector<std::string>{"Processing MAIL.QWK..."});
}

TEST_F(ProcessQwkTest, FailedPacketIsDeletedAndLoggedWithItsCode) {
  for (const int code : {1, 3, 255}) {
    SCOPED_TRACE(code);
    const std::string name = "BADEXIT" + std::to_string(code) + ".QWK";
    const std::string packet = AddPacket(name);
    const auto log_before = Log().size();
    EXPECT_EQ(Check(name), Verdict::kFailed);
    EXPECT_FALSE(platform::testing::FileExists(packet));
    EXPECT_EQ(Log().substr(log_before), name + " failed integrity check.\r\n  Error returned by PKZip: " +
                                            std::to_string(code) + "\r\n  File has been deleted.\r\n");
  }
}

TEST_F(ProcessQwkTest, PacketThatCannotBeDeletedSaysSo) {
  const std::string packet = AddPacket("LOCKEDEXIT2.QWK");
  platform::testing::SetReadOnly(packet, true);
  EXPECT_EQ(Check("LOCKEDEXIT2.QWK"), Verdict::kFailedKept);
  EXPECT_TRUE(platform::testing::FileExists(packet));
  EXPECT_EQ(Log(),
            "LOCKEDEXIT2.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"
            "  File could not be deleted.\r\n");
}

TEST_F(ProcessQwkTest, PacketIsKeptWhenTheTesterDidNotRun) {
  const std::string killed = AddPacket("KILL.QWK");
  EXPECT_EQ(Check("KILL.QWK"), Verdict::kNotTested);
  EXPECT_TRUE(platform::testing::FileExists(killed));

  const platform::testing::ScopedEnv no_tester("PATH", dir_.MakeDir("empty"));
  const std::string missing = AddPacket("BADEXIT1.QWK");
  EXPECT_EQ(Check("BADEXIT1.QWK"), Verdict::kNotTested);
  EXPECT_TRUE(platform::testing::FileExists(missing));

  EXPECT_EQ(Log(),
            "KILL.QWK not tested: the archive tester did not run.\r\n"
            "BADEXIT1.QWK not tested: the archive tester did not run.\r\n");
}

TEST_F(ProcessQwkTest, InvalidLogHandleLosesTheLinesButNotTheCheck) {
  const std::string packet = AddPacket("GONEEXIT3.QWK");
  platform::DirEntry entry;
  entry.name = "GONEEXIT3.QWK";
  SessionLog unopened(-1);
  EXPECT_EQ(PROCESSQWK(entry, unopened, PacketDir()), Verdict::kFailed);
  EXPECT_FALSE(platform::testing::FileExists(packet));
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(console_.Lines().size(), 1u);
}

// Names that a shell would read as more than a file name reach the tester as
// one argument, nothing else runs, and each verdict is the packet's own.
TEST_F(ProcessQwkTest, HostileNamesAreOneArgumentAndNeverRun) {
  platform::testing::CurrentDirGuard in_temp(dir_.path());
  const std::vector<std::string> names = {
      "my mail.qwk",   "a;touch pwned;.qwk", "a|touch pwned|.qwk", "a>pwned.qwk", "$(touch pwned).qwk",
      "`touch pwned`.qwk", "-rf.qwk",         "my EXIT4.qwk",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string packet = AddPacket(name);
    std::filesystem::remove(args_path_);
    const Verdict expected = name.find("EXIT4") != std::string::npos ? Verdict::kFailed : Verdict::kPassed;
    EXPECT_EQ(Check(name), expected);
    EXPECT_EQ(TesterArgs(), "2\n[/t]\n[" + packet + "]\n");
    EXPECT_EQ(platform::testing::FileExists(packet), expected == Verdict::kPassed);
  }
  EXPECT_FALSE(platform::testing::FileExists(dir_.Join("pwned")));
  EXPECT_FALSE(platform::testing::FileExists(dir_.Join("pwned.qwk")));
}

// A listed name that reads as another path when put after the packet
// directory is never handed to the tester or deleted: the packet is kept.
TEST_F(ProcessQwkTest, NameWithoutADosFormIsKeptUntested) {
  const std::string victim = AddPacket("victimEXIT3.qwk");
  const std::string listed = AddPacket("x\\..\\victimEXIT3.qwk");
  platform::DirEntry entry;
  entry.name = "x\\..\\victimEXIT3.qwk";
  entry.nameable = false;
  EXPECT_EQ(PROCESSQWK(entry, *log_, PacketDir()), Verdict::kNotTested);
  EXPECT_TRUE(platform::testing::FileExists(victim));
  EXPECT_TRUE(platform::testing::FileExists(listed));
  EXPECT_EQ(TesterArgs(), "");
  EXPECT_EQ(Log(), "x\\..\\victimEXIT3.qwk not tested: the archive tester did not run.\r\n");
  EXPECT_EQ(console_.Lines(), std::vector<std::string>{"Processing x\\..\\victimEXIT3.qwk..."});
}

// The command is formed from the packet directory exactly as given: its text
// is the DOS command line, with no separator added and nothing quoted.
TEST(ProcessQwkCommand, CommandLineIsThePacketDirectoryAndNameAsGiven) {
  struct Case {
    std::string packet_dir;
    std::string name;
    std::string command_line;
  };
  const std::vector<Case> cases = {
      {"C:\\QWK\\", "MAIL.QWK", "pkunzip /t C:\\QWK\\MAIL.QWK >nul"},
      {"C:\\QWK", "MAIL.QWK", "pkunzip /t C:\\QWKMAIL.QWK >nul"},
      {"D:\\QWK\\IN\\", "my mail.qwk", "pkunzip /t D:\\QWK\\IN\\my mail.qwk >nul"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line);
    platform::testing::RecordingConsole console;
    platform::testing::ScriptedRunner runner;
    platform::ScopedServices services({.console = &console, .runner = &runner});
    platform::DirEntry entry;
    entry.name = c.name;
    SessionLog unopened(-1);
    EXPECT_EQ(PROCESSQWK(entry, unopened, c.packet_dir), Verdict::kPassed);
    ASSERT_EQ(runner.commands().size(), 1u);
    EXPECT_EQ(runner.commands()[0].Text(), c.command_line);
    EXPECT_EQ(runner.commands()[0].words.size(), 3u);
  }
}

}  // namespace
}  // namespace packetcheck
