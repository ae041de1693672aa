#include "packetcheck/process_qwk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "filelib/file_handles.h"
#include "packetcheck/log_lines.h"
#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/recording_console.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_runner.h"
#include "testkit/temp_dir.h"

namespace packetcheck {
namespace {

// Packets judged however recently they changed.
const CheckRules kAtOnce{Disposal{}, 0};

using testkit::ReadFile;
using testkit::TempDir;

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
    env_.emplace(platform::testing::ScopedEnv::Values{{"PATH", tester_dir_ + ":" + (path ? path : "")},
                                                      {"TESTER_ARGS", args_path_}});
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
  PacketFolder Folder() const { return PacketFolder(*services_.dos, PacketDir()); }
  // The packet's entry as the listing of its folder gives it.
  platform::DirEntry Listed(const std::string& name) const {
    for (const platform::DirEntry& entry : services_.directory->List(PacketDir() + "*", 0).entries) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << name << " is not listed";
    return {};
  }
  PacketFate Check(const std::string& name, const CheckRules& rules = kAtOnce) {
    return PROCESSQWK(Listed(name), *log_, Folder(), progress_, rules, services_).fate;
  }
  std::string Log() const { return ReadFile(dir_.Join("MERVA.LOG")); }
  std::string TesterArgs() const { return ReadFile(args_path_); }

  TempDir dir_;
  platform::testing::RecordingConsole console_;
  Progress progress_{console_, false};
  // The host's files, clock and programs: the tester is a script on PATH.
  const platform::Services services_{.dos = &platform::PosixDos(),
                                     .directory = &platform::PosixDirectorySearch(),
                                     .console = &console_,
                                     .clock = &platform::PosixClock(),
                                     .runner = &platform::PosixRunner()};
  const platform::ScopedServices file_library_{services_};
  std::string tester_dir_;
  std::string args_path_;
  std::optional<platform::testing::ScopedEnv> env_;
  std::optional<SessionLog> log_;
};

TEST_F(ProcessQwkTest, PassedPacketIsKeptAndLoggedOnOneLine) {
  const std::string packet = AddPacket("MAIL.QWK");
  EXPECT_EQ(Check("MAIL.QWK"), PacketFate::kPassed);
  EXPECT_TRUE(testkit::FileExists(packet));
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
    EXPECT_EQ(Check(name), PacketFate::kFailed);
    EXPECT_FALSE(testkit::FileExists(packet));
    EXPECT_EQ(Log().substr(log_before), name + " failed integrity check.\r\n  Error returned by PKZip: " +
                                            std::to_string(code) + "\r\n  File has been deleted.\r\n");
  }
}

TEST_F(ProcessQwkTest, PacketThatCannotBeDeletedSaysSo) {
  const std::string packet = AddPacket("LOCKEDEXIT2.QWK");
  testkit::SetReadOnly(packet, true);
  EXPECT_EQ(Check("LOCKEDEXIT2.QWK"), PacketFate::kFailedKept);
  EXPECT_TRUE(testkit::FileExists(packet));
  EXPECT_EQ(Log(),
            "LOCKEDEXIT2.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"
            "  File could not be deleted.\r\n");
}

TEST_F(ProcessQwkTest, PacketIsKeptWhenTheTesterDidNotRun) {
  const std::string killed = AddPacket("KILL.QWK");
  EXPECT_EQ(Check("KILL.QWK"), PacketFate::kNotTested);
  EXPECT_TRUE(testkit::FileExists(killed));

  const platform::testing::ScopedEnv no_tester("PATH", dir_.MakeDir("empty"));
  const std::string missing = AddPacket("BADEXIT1.QWK");
  EXPECT_EQ(Check("BADEXIT1.QWK"), PacketFate::kNotTested);
  EXPECT_TRUE(testkit::FileExists(missing));

  EXPECT_EQ(Log(),
            "KILL.QWK not tested: the archive tester did not run.\r\n"
            "BADEXIT1.QWK not tested: the archive tester did not run.\r\n");
}

TEST_F(ProcessQwkTest, InvalidLogHandleLosesTheLinesButNotTheCheck) {
  const std::string packet = AddPacket("GONEEXIT3.QWK");
  SessionLog unopened(-1);
  EXPECT_EQ(PROCESSQWK(Listed("GONEEXIT3.QWK"), unopened, Folder(), progress_, kAtOnce, services_).fate,
            PacketFate::kFailed);
  EXPECT_FALSE(testkit::FileExists(packet));
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(console_.Lines().size(), 1u);
}

// Names that a shell would read as more than a file name reach the tester as
// one argument, nothing else runs, and each verdict is the packet's own.
TEST_F(ProcessQwkTest, HostileNamesAreOneArgumentAndNeverRun) {
  platform::testing::CurrentDirGuard in_temp(dir_.path());
  const std::vector<std::string> names = {
      "my mail.qwk", "a;touch pwned;.qwk", "a|touch pwned|.qwk",
      "a>pwned.qwk", "$(touch pwned).qwk", "`touch pwned`.qwk",
      "-rf.qwk",     "my EXIT4.qwk",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string packet = AddPacket(name);
    std::filesystem::remove(args_path_);
    const PacketFate expected = name.find("EXIT4") != std::string::npos ? PacketFate::kFailed : PacketFate::kPassed;
    EXPECT_EQ(Check(name), expected);
    EXPECT_EQ(TesterArgs(), "2\n[/t]\n[" + packet + "]\n");
    EXPECT_EQ(testkit::FileExists(packet), expected == PacketFate::kPassed);
  }
  EXPECT_FALSE(testkit::FileExists(dir_.Join("pwned")));
  EXPECT_FALSE(testkit::FileExists(dir_.Join("pwned.qwk")));
}

// A listed name that reads as another path when put after the packet
// directory is never handed to the tester or deleted: the packet is kept.
TEST_F(ProcessQwkTest, NameWithoutADosFormIsKeptUntested) {
  const std::string victim = AddPacket("victimEXIT3.qwk");
  const std::string listed = AddPacket("x\\..\\victimEXIT3.qwk");
  const platform::DirEntry entry = Listed("x\\..\\victimEXIT3.qwk");
  EXPECT_FALSE(entry.nameable);
  EXPECT_EQ(PROCESSQWK(entry, *log_, Folder(), progress_, kAtOnce, services_).fate, PacketFate::kNotTested);
  EXPECT_TRUE(testkit::FileExists(victim));
  EXPECT_TRUE(testkit::FileExists(listed));
  EXPECT_EQ(TesterArgs(), "");
  EXPECT_EQ(Log(), "x\\..\\victimEXIT3.qwk not tested: its name cannot be written as a DOS name.\r\n");
  EXPECT_EQ(console_.Lines(), std::vector<std::string>{"Processing x\\..\\victimEXIT3.qwk..."});
}

// PROCESSQWK with a scripted tester, whose answer can change the packet folder
// while the packet is "being tested", and a clock whose host time is set.
class OneFileTest : public ::testing::Test {
 protected:
  OneFileTest() {
    dir_.MakeDir("qwk");
    clock_.SetHostTime(kNow);
    runner_.AnswerAll(platform::testing::RunOutcome::Exited(3));
  }
  ~OneFileTest() override { log_.Close(); }

  std::string PacketDir() const { return dir_.Join("qwk") + "/"; }
  PacketFolder Folder() const { return PacketFolder(*services_.dos, PacketDir()); }
  // A packet written `age` seconds before the clock's host time.
  std::string AddPacket(const std::string& name, int64_t age = 3600, const std::string& bytes = "packet") {
    const std::string path = dir_.Write("qwk/" + name, bytes);
    SetAge(path, age);
    return path;
  }
  void SetAge(const std::string& path, int64_t age) {
    const auto at = std::chrono::system_clock::from_time_t(static_cast<time_t>(kNow - age));
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::from_sys(at));
  }
  platform::DirEntry Listed(const std::string& name) const {
    for (const platform::DirEntry& entry : services_.directory->List(PacketDir() + "*", 0).entries) {
      if (entry.name == name) return entry;
    }
    ADD_FAILURE() << name << " is not listed";
    return {};
  }
  PacketResult Check(const platform::DirEntry& entry, int64_t min_age = 60) {
    return PROCESSQWK(entry, log_, Folder(), progress_, CheckRules{Disposal{}, min_age}, services_);
  }
  std::string Log() const { return ReadFile(dir_.Join("MERVA.LOG")); }
  PacketResult Check(const std::string& name, int64_t min_age = 60) { return Check(Listed(name), min_age); }
  // The verdict last shown after a packet's line.
  std::string Shown() const {
    const std::vector<std::string> texts = console_.Texts();
    return texts.empty() ? "" : texts.back().substr(1);
  }

  static constexpr int64_t kNow = 1'900'000'000;
  TempDir dir_;
  platform::testing::FixedClock clock_{platform::testing::Moment{{2030, 3, 17}, {17, 46, 40}}};
  platform::testing::RecordingConsole console_;
  Progress progress_{console_, false};
  platform::testing::ScriptedRunner runner_;  // a damaged packet, unless the test says otherwise
  const platform::Services services_{.dos = &platform::PosixDos(),
                                     .directory = &platform::PosixDirectorySearch(),
                                     .console = &console_,
                                     .clock = &clock_,
                                     .runner = &runner_};
  const platform::ScopedServices file_library_{services_};
  SessionLog log_{filelib::FCREATE(dir_.Join("MERVA.LOG").c_str())};
};

// A packet changed less than the minimum age ago, or with a time in the
// future, is still arriving: left for the next run, untested, nothing deleted.
TEST_F(OneFileTest, PacketIsJudgedOnlyOnceItHasStoppedChanging) {
  const struct {
    const char* name;
    int64_t age;
    int64_t min_age;
    PacketFate fate;
  } cases[] = {
      {"FRESH.QWK", 10, 60, PacketFate::kLeftForNextRun},
      {"EDGE.QWK", 59, 60, PacketFate::kLeftForNextRun},
      {"FUTURE.QWK", -7200, 60, PacketFate::kLeftForNextRun},
      {"OLD.QWK", 60, 60, PacketFate::kFailed},
      {"NOW.QWK", 0, 0, PacketFate::kFailed},
      {"FUTURE0.QWK", -7200, 0, PacketFate::kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = AddPacket(c.name, c.age);
    const size_t tests_before = runner_.commands().size();
    EXPECT_EQ(Check(c.name, c.min_age).fate, c.fate);
    const bool judged = c.fate == PacketFate::kFailed;
    EXPECT_EQ(runner_.commands().size(), tests_before + (judged ? 1 : 0));
    EXPECT_EQ(testkit::FileExists(path), !judged);
    if (!judged) {
      EXPECT_EQ(Shown(), "not tested: still arriving");
    }
  }
}

// A packet that another process has open for writing is still arriving,
// however old it looks.
TEST_F(OneFileTest, PacketOpenForWritingIsStillArriving) {
  const std::string path = AddPacket("DOWNLOAD.QWK");
  {
    std::ofstream writer(path, std::ios::app);
    ASSERT_TRUE(writer.is_open());
    const PacketResult result = Check("DOWNLOAD.QWK");
    EXPECT_EQ(result.fate, PacketFate::kLeftForNextRun);
    EXPECT_TRUE(runner_.commands().empty());
  }
  EXPECT_EQ(Check("DOWNLOAD.QWK").fate, PacketFate::kFailed) << "once the writer is done";
}

// Whatever happens to the name while the packet is tested, the verdict is
// not acted on: the file at the name now was never judged.
TEST_F(OneFileTest, VerdictCountsOnlyForTheFileAsItWasTested) {
  const struct {
    const char* what;
    std::function<void(const std::string& path)> meanwhile;
    std::string_view reason;
    bool file_at_name;
  } cases[] = {
      {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; },
       reason::kChangedDuringTest, true},
      {"touched", [this](const std::string& path) { SetAge(path, 1800); }, reason::kChangedDuringTest, true},
      {"replaced",
       [this](const std::string& path) { std::filesystem::rename(dir_.Write("next.tmp", "sound packet"), path); },
       reason::kReplacedDuringTest, true},
      {"removed", [](const std::string& path) { std::filesystem::remove(path); }, reason::kGoneDuringTest, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = AddPacket("STARBASE.QWK");
    const platform::DirEntry entry = Listed("STARBASE.QWK");
    runner_.SetAnswer([&](const platform::Command&) {
      c.meanwhile(path);
      return platform::testing::RunOutcome::Exited(3);
    });
    EXPECT_EQ(Check(entry).fate, PacketFate::kLeftForNextRun);
    EXPECT_EQ(Shown(), "not tested: " + std::string(c.reason));
    EXPECT_EQ(testkit::FileExists(path), c.file_at_name);
    std::filesystem::remove(path);
  }
}

// The listed file, not whatever has its name by the time it is opened.
TEST_F(OneFileTest, PacketReplacedSinceTheListingIsNotTested) {
  const std::string path = AddPacket("BAD.QWK");
  const platform::DirEntry entry = Listed("BAD.QWK");
  std::filesystem::rename(dir_.Write("next.tmp", "sound packet"), path);
  SetAge(path, 3600);
  EXPECT_EQ(Check(entry).fate, PacketFate::kLeftForNextRun);
  EXPECT_EQ(Shown(), "not tested: " + std::string(reason::kReplacedBeforeTest));
  EXPECT_TRUE(runner_.commands().empty());
  EXPECT_EQ(ReadFile(path), "sound packet");
}

// A packet whose mail may be inside, by the tester's code, is never deleted:
// it stays where it is, or goes into the quarantine, for a person.
TEST_F(OneFileTest, PacketWhoseMailMayBeInsideIsKeptForAPerson) {
  dir_.MakeDir("q");
  runner_.AnswerAll(platform::testing::RunOutcome::Exited(61));
  const struct {
    const char* what;
    Disposal disposal;
    const char* shown;
    bool stays;
  } cases[] = {
      {"deleting", {Disposal::Kind::kDelete, ""}, "failed, kept for a person", true},
      {"a dry run", {Disposal::Kind::kKeep, ""}, "failed, kept for a person", true},
      {"a quarantine", {Disposal::Kind::kMove, dir_.Join("q")}, "failed, kept for a person, moved to", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = AddPacket("NOCTRL.QWK");
    const PacketResult result =
        PROCESSQWK(Listed("NOCTRL.QWK"), log_, Folder(), progress_, CheckRules{c.disposal, 60, {61, 66}}, services_);
    EXPECT_EQ(result.fate, PacketFate::kKeptForAPerson);
    EXPECT_TRUE(Shown().starts_with(c.shown)) << Shown();
    EXPECT_EQ(testkit::FileExists(path), c.stays);
    std::filesystem::remove(path);
  }
  EXPECT_NE(Log().find("NOCTRL.QWK failed integrity check.\r\n  Error returned by PKZip: 61\r\n"
                       "  File has been kept: its mail can be recovered.\r\n"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(testkit::FileExists(dir_.Join("q/NOCTRL.QWK")));
  // Any other code deletes.
  const std::string damaged = AddPacket("BAD.QWK");
  EXPECT_EQ(PROCESSQWK(Listed("BAD.QWK"), log_, Folder(), progress_, CheckRules{{}, 60, {66}}, services_).fate,
            PacketFate::kFailed);
  EXPECT_FALSE(testkit::FileExists(damaged));
}

// A test that reached no verdict says why: the built-in's own words, a break,
// or a tester that did not run.
TEST_F(OneFileTest, NoVerdictSaysWhy) {
  const struct {
    platform::testing::RunOutcome outcome;
    std::string reason;
  } cases[] = {
      {platform::testing::RunOutcome::GaveUp("encrypted"), "encrypted"},
      {platform::testing::RunOutcome::Interrupted(), std::string(reason::kInterrupted)},
      {platform::testing::RunOutcome::NotRun(), std::string(reason::kTesterDidNotRun)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    runner_.AnswerAll(c.outcome);
    const std::string path = AddPacket("MAIL.QWK");
    const PacketResult result = Check("MAIL.QWK");
    EXPECT_EQ(result.fate, PacketFate::kNotTested);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(Shown(), "not tested: " + c.reason);
    EXPECT_TRUE(testkit::FileExists(path));
  }
}

// A damaged packet removed by someone else during its test: its twin in
// another case, judged sound, is never reached by the removal.
TEST_F(OneFileTest, CaseTwinIsNeverRemovedInsteadOfAVanishedPacket) {
  const std::string twin = AddPacket("BAD.QWK", 3600, "sound twin");
  const std::string damaged = AddPacket("bad.qwk");
  runner_.SetAnswer([&](const platform::Command&) {
    std::filesystem::remove(damaged);
    return platform::testing::RunOutcome::Exited(3);
  });
  EXPECT_EQ(Check("bad.qwk").fate, PacketFate::kLeftForNextRun);
  EXPECT_EQ(ReadFile(twin), "sound twin");
}

// The command is "pkunzip /t" and the packet's DOS path, output to the null
// device, and carries the open packet for the built-in tester; a packet
// directory without its final separator gets one, so that the test and the
// removal reach the same file.
TEST(ProcessQwkCommand, CommandLineIsThePacketPathAndCarriesTheOpenPacket) {
  testkit::TempDir dir;
  dir.Write("QWK/IN/MAIL.QWK", "packet");
  dir.Write("QWK/IN/my mail.qwk", "packet");
  const platform::testing::ScopedEnv drive_c("MERVANIK_DRIVE_C", dir.path());
  struct Case {
    std::string packet_dir;
    std::string name;
    std::string packet_path;
  };
  const std::vector<Case> cases = {
      {"C:\\QWK\\IN\\", "MAIL.QWK", "C:\\QWK\\IN\\MAIL.QWK"},
      {"C:\\QWK\\IN", "MAIL.QWK", "C:\\QWK\\IN\\MAIL.QWK"},
      {"c:/qwk/in/", "my mail.qwk", "c:/qwk/in/my mail.qwk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet_path);
    platform::testing::RecordingConsole console;
    std::string seen_through_handle;
    platform::testing::ScriptedRunner runner([&](const platform::Command& command) {
      seen_through_handle = ReadFile("/proc/self/fd/" + std::to_string(command.file));
      return platform::testing::RunOutcome::Exited(0);
    });
    const platform::Services services{.dos = &platform::PosixDos(),
                                      .directory = &platform::PosixDirectorySearch(),
                                      .console = &console,
                                      .clock = &platform::PosixClock(),
                                      .runner = &runner};
    const platform::ScopedServices file_library(services);
    platform::DirEntry entry;
    for (const platform::DirEntry& listed : services.directory->List("C:\\QWK\\IN\\*").entries) {
      if (listed.name == c.name) entry = listed;
    }
    ASSERT_EQ(entry.name, c.name);
    SessionLog unopened(-1);
    Progress progress(console, false);
    EXPECT_EQ(PROCESSQWK(entry, unopened, PacketFolder(*services.dos, c.packet_dir), progress, kAtOnce, services).fate,
              PacketFate::kPassed);
    ASSERT_EQ(runner.commands().size(), 1u);
    EXPECT_EQ(runner.commands()[0].words, (std::vector<std::string>{"pkunzip", "/t", c.packet_path}));
    EXPECT_TRUE(runner.commands()[0].output_to_null);
    EXPECT_EQ(seen_through_handle, "packet");
  }
}

}  // namespace
}  // namespace packetcheck
