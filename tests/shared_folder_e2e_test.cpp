// The whole program in a packet folder that other processes share: a mailer
// still writing a download, the next download renamed over a packet under
// test, a packet removed beside its twin in another case, and a second run
// waiting for the first one's log. The tester is the scripted one of the test
// support (MERVANIK_TESTER), or the built-in one where the bytes matter.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/launch.h"
#include "support/open_files.h"
#include "support/plain_run.h"
#include "support/pty_session.h"
#include "support/scripted_tester.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::PtyOptions;
using platform::testing::PtySession;
using platform::testing::RunWithoutTerminal;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

constexpr const char* kWaiting = "Waiting for another run to finish with MERVA.LOG...";

class SharedFolderTest : public ::testing::Test {
 protected:
  SharedFolderTest() {
    platform::testing::InstallScriptedTester(dir_);
    dir_.MakeDir("run");
    dir_.MakeDir("qwk");
    dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
  }

  // `args` come before the folder of SET1.QZ; `env` after the test's own.
  Launch Mervanik(std::vector<std::string> args, std::vector<std::string> env = {}) const {
    args.push_back(dir_.Join("reader"));
    env.insert(env.begin(), {"PATH=" + dir_.Join("bin") + ":/usr/bin:/bin", "MERVANIK_TESTER=pkunzip",
                             "GO_FILE=" + dir_.Join("go")});
    return Launch{MERVANIK_BINARY, std::move(args), std::move(env), dir_.Join("run")};
  }
  PlainRun Run(std::vector<std::string> args = {"--min-age", "0"}, std::vector<std::string> env = {}) const {
    return RunWithoutTerminal(Mervanik(std::move(args), std::move(env)));
  }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }
  // A file whose time of last change is two hours back, as a packet that arrived long ago.
  void DateBack(const std::string& path) const {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
  }
  // Waits, at most 30 s, until the tester of a WAIT packet has started.
  bool TesterStarted() const {
    for (int i = 0; i < 1500 && !FileExists(dir_.Join("go.started")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return FileExists(dir_.Join("go.started"));
  }
  void LetTesterGoOn() const { dir_.Write("go", ""); }

  TempDir dir_;
};

// A download still being written is never judged, so never deleted as cut
// short: not while it is young, not while the mailer holds it open, however
// old its time says it is. Once whole and done, it is judged as it is.
TEST_F(SharedFolderTest, DownloadStillBeingWrittenIsLeftForTheNextRun) {
  const std::string packet = testkit::BuildZip(testkit::QwkMembers(testkit::QwkPacket{}),
                                               {testkit::ZipMethod::kDeflated, testkit::MadeBy::kMsDos});
  const std::string path = dir_.Join("qwk/NEWBBS.QWK");
  const std::vector<std::string> builtin_tester = {"MERVANIK_TESTER"};
  dir_.Write("qwk/NEWBBS.QWK", packet.substr(0, packet.size() / 2));
  PlainRun run = Run({}, builtin_tester);
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_NE(run.out.find("Processing NEWBBS.QWK... not tested: still arriving\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(Log().find("NEWBBS.QWK not tested: still arriving.\r\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("       Packets untested: 1\r\n"), std::string::npos) << Log();
  {
    std::ofstream mailer(path, std::ios::binary | std::ios::app);
    ASSERT_TRUE(mailer.is_open());
    DateBack(path);
    run = Run({}, builtin_tester);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
    EXPECT_NE(run.out.find("Processing NEWBBS.QWK... not tested: open for writing\n"), std::string::npos) << run.out;
    ASSERT_TRUE(FileExists(path));

    mailer.write(packet.data() + packet.size() / 2, static_cast<std::streamsize>(packet.size() - packet.size() / 2));
  }
  DateBack(path);
  const PlainRun done = Run({}, builtin_tester);
  EXPECT_TRUE(done.status.ExitedWith(0)) << done.status.ToString() << done.err;
  EXPECT_NE(Log().find("NEWBBS.QWK OK.\r\n"), std::string::npos) << Log();
  EXPECT_EQ(ReadFile(path), packet);
}

// Packets are named after their BBS, so the next download arrives under the
// same name: renamed over a damaged packet while it is tested, it is kept.
TEST_F(SharedFolderTest, SoundPacketRenamedOverThePacketUnderTestIsKept) {
  const std::string path = dir_.Write("qwk/WAITBAD.QWK", "damaged packet");
  auto run = std::async(std::launch::async, [&] { return Run(); });
  ASSERT_TRUE(TesterStarted());
  fs::rename(dir_.Write("qwk/WAITBAD.tmp", "the next download, sound"), path);
  LetTesterGoOn();
  const PlainRun result = run.get();
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status.ToString() << result.err;
  EXPECT_EQ(ReadFile(path), "the next download, sound");
  EXPECT_NE(Log().find("WAITBAD.QWK not tested: replaced during its test.\r\n"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("deleted"), std::string::npos) << Log();
}

// A damaged packet that someone else removes during its test has a twin in
// another case, judged sound: the twin stays.
TEST_F(SharedFolderTest, TwinInAnotherCaseSurvivesWhenThePacketUnderTestVanishes) {
  const std::string damaged = dir_.Write("qwk/WAITBAD.QWK", "damaged packet");
  const std::string twin = dir_.Write("qwk/waitbad.qwk", "sound packet");
  auto run = std::async(std::launch::async, [&] { return Run(); });
  ASSERT_TRUE(TesterStarted());
  fs::remove(damaged);
  LetTesterGoOn();
  const PlainRun result = run.get();
  EXPECT_TRUE(result.status.ExitedWith(0)) << result.status.ToString() << result.err;
  EXPECT_EQ(ReadFile(twin), "sound packet");
  EXPECT_NE(Log().find("waitbad.qwk OK.\r\n"), std::string::npos) << Log();
  EXPECT_NE(Log().find("WAITBAD.QWK not tested: gone during its test.\r\n"), std::string::npos) << Log();
}

// While one run holds the log, a second says that it waits; without a
// terminal it gives up when its wait is over, a break (Ctrl-C, SIGTERM) ends
// it at once, and none of them writes a line.
TEST_F(SharedFolderTest, SecondRunWaitsForTheLogVisiblyAndBounded) {
  dir_.Write("qwk/WAIT.QWK", "packet");
  auto first = std::async(std::launch::async, [&] { return Run(); });
  ASSERT_TRUE(TesterStarted());

  const PlainRun bounded = Run({"--min-age", "0", "--wait", "1"});
  EXPECT_TRUE(bounded.status.ExitedWith(3)) << bounded.status.ToString() << bounded.err;
  EXPECT_NE(bounded.out.find(std::string(kWaiting) + "\n"), std::string::npos) << bounded.out;
  EXPECT_EQ(bounded.err, "mervanik: MERVA.LOG: another run still held it after 1 s; nothing was checked\n");
  const PlainRun quiet = Run({"-q", "--min-age", "0", "--wait", "0"});
  EXPECT_TRUE(quiet.status.ExitedWith(3)) << quiet.status.ToString() << quiet.err;
  EXPECT_EQ(quiet.out, "");

  // Without a terminal the wait is bounded, and SIGTERM (a service stopped) ends it at once.
  platform::testing::PlainProcess stopped(Mervanik({"--min-age", "0"}));
  for (int i = 0; i < 1500 && !platform::testing::HasOpen(stopped.pid(), dir_.Join("run/MERVA.LOG")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(stopped.pid(), SIGTERM);
  const PlainRun terminated = stopped.Finish(std::chrono::seconds(10));
  EXPECT_TRUE(terminated.status.ExitedWith(1)) << terminated.status.ToString() << terminated.err;
  EXPECT_EQ(terminated.err, "Cancelled in MAIN\n");

  PtySession watched(Mervanik({"--min-age", "0"}), PtyOptions{.rows = 12, .columns = 60});
  ASSERT_TRUE(watched.WaitForText(kWaiting)) << watched.ScreenText();
  watched.SendKeys("\x03");
  ASSERT_TRUE(watched.WaitForExit(std::chrono::seconds(5))) << watched.ScreenText();
  EXPECT_TRUE(watched.Status().ExitedWith(1)) << watched.Status().ToString();
  EXPECT_NE(watched.ScreenText().find("Cancelled in MAIN"), std::string::npos) << watched.ScreenText();

  LetTesterGoOn();
  const PlainRun holder = first.get();
  EXPECT_TRUE(holder.status.ExitedWith(0)) << holder.status.ToString() << holder.err;
  const std::string log = Log();
  EXPECT_EQ(log.find("*** Mervanik session started"), log.rfind("*** Mervanik session started")) << log;
  EXPECT_NE(log.find("WAIT.QWK OK.\r\n"), std::string::npos) << log;
}

// A packet folder that can be entered but not read (mode 0311, as nobody,
// since root reads every folder) is not an empty folder: the run says it
// cannot be listed, checks nothing and leaves the log as it was.
TEST_F(SharedFolderTest, FolderThatCannotBeListedIsNotAnEmptyFolder) {
  const std::optional<platform::testing::UserIds> nobody = platform::testing::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root and a user nobody";
  const std::string packet = dir_.Write("qwk/BAD.QWK", "damaged packet");
  dir_.Write("run/MERVA.LOG", "an earlier record\r\n");
  for (const char* folder : {"", "/run", "/reader", "/bin"}) fs::permissions(dir_.path() + folder, fs::perms::all);
  fs::permissions(dir_.Join("run/MERVA.LOG"), fs::perms::all);
  fs::permissions(dir_.Join("reader/SET1.QZ"), fs::perms::all);  // opened for reading and writing
  fs::permissions(dir_.Join("qwk"),
                  fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  Launch launch = Mervanik({"--min-age", "0"});
  launch.program = platform::testing::CopyForAnyUser(MERVANIK_BINARY, dir_.path());
  launch.user = nobody;
  const PlainRun run = RunWithoutTerminal(launch);
  EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString() << run.err;
  std::string packet_dir = dir_.Join("qwk/");
  std::replace(packet_dir.begin(), packet_dir.end(), '/', '\\');
  EXPECT_EQ(run.err, "mervanik: packet directory " + dir_.Join("qwk") +
                         " cannot be listed (access denied); nothing was checked\n");
  EXPECT_NE(run.out.find("Directory " + packet_dir + " cannot be read\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("No mail packets found"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(dir_.Join("run/MERVA.LOG")), "an earlier record\r\n");
  EXPECT_TRUE(FileExists(packet));
}

}  // namespace
