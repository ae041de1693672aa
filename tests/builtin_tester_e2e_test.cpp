// The built-in packet tester in the whole program: no tester on PATH at all, a
// break in the middle of a long test (from the keyboard, built-in and with an
// outside tester chosen with MERVANIK_TESTER that exits 80 on the interrupt;
// a break signal without a terminal, also while unzip tests a packet handed
// on to it), and a packet the user may not read. A packet that was not judged
// is kept.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/launch.h"
#include "support/open_files.h"
#include "support/plain_run.h"
#include "support/pty_session.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::HasOpen;
namespace zip = testkit;
using platform::testing::Launch;
using platform::testing::PlainProcess;
using platform::testing::PlainRun;
using platform::testing::PtyOptions;
using platform::testing::PtySession;
using platform::testing::RunWithoutTerminal;
using platform::testing::UserIds;
using platform::testing::WaitUntil;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

class BuiltinTesterE2eTest : public ::testing::Test {
 protected:
  BuiltinTesterE2eTest() {
    dir_.MakeDir("run");
    dir_.MakeDir("qwk");
    dir_.MakeDir("bin");
    dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
  }

  // PATH holds nothing but bin/, so no outside tester can be found, unless
  // `env` (applied after) says otherwise. One tester: the breaks below land
  // once the run itself has the packet open, which testers working ahead
  // would open first (tests/jobs_e2e_test.cpp breaks a run of several).
  Launch Mervanik(const std::vector<std::string>& env = {}) const {
    std::vector<std::string> all = {"PATH=" + dir_.Join("bin"), "MERVANIK_TESTER"};
    all.insert(all.end(), env.begin(), env.end());
    // The packets were made just now: judged at once rather than left as still arriving.
    return Launch{
        MERVANIK_BINARY, {"--jobs", "1", "--min-age", "0", dir_.Join("reader")}, std::move(all), dir_.Join("run")};
  }

  std::string Packet(const std::string& name, const std::string& bytes) const {
    return dir_.Write("qwk/" + name, bytes);
  }
  // A packet that finished arriving an hour ago.
  std::string ArrivedPacket(const std::string& name, const std::string& bytes) const {
    const std::string path = Packet(name, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
  }
  bool Kept(const std::string& name) const { return FileExists(dir_.Join("qwk/" + name)); }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  TempDir dir_;
};

TEST_F(BuiltinTesterE2eTest, EveryVerdictWithNoTesterOnPath) {
  std::vector<zip::Member> encrypted = zip::SoundPacket();
  encrypted[0].encrypted = true;
  std::string flipped = zip::BuildZip(zip::SoundPacket());
  flipped[flipped.find("Produced by")] ^= 0x01;
  Packet("SOUND.QWK", zip::DeflatedZip(zip::SoundPacket()));
  Packet("STUB.QWK", std::string(2000, 'M') + zip::BuildZip(zip::SoundPacket(zip::method::kLzma)));
  Packet("FLIPPED.QWK", flipped);
  Packet("TEXT.QWK", "not an archive");
  Packet("NOCTRL.QWK", zip::BuildZip({zip::SoundPacket()[1]}));
  Packet("SECRET.QWK", zip::BuildZip(encrypted));

  const PlainRun run = RunWithoutTerminal(Mervanik());
  // The encrypted packet is kept untested, and the packet without CONTROL.DAT
  // is kept for a person, its mail inside: both need one.
  ASSERT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  EXPECT_EQ(run.err,
            "mervanik: 1 packet left untested: encrypted; 1 packet failed but kept for a person: its mail can "
            "be recovered\n");
  const std::string log = Log();
  EXPECT_NE(log.find("SOUND.QWK OK.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("STUB.QWK OK.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("FLIPPED.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("TEXT.QWK failed integrity check.\r\n  Error returned by PKZip: 9\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("NOCTRL.QWK failed integrity check.\r\n  Error returned by PKZip: 61\r\n"
                     "  File has been kept: its mail can be recovered.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SECRET.QWK not tested"), std::string::npos) << log;
  EXPECT_TRUE(Kept("SOUND.QWK") && Kept("STUB.QWK") && Kept("SECRET.QWK") && Kept("NOCTRL.QWK"));
  EXPECT_FALSE(Kept("FLIPPED.QWK") || Kept("TEXT.QWK"));
}

// Ctrl-C in the middle of a packet that takes seconds to test: the test stops
// at once, the packet is kept and logged as not tested, and the run ends.
TEST_F(BuiltinTesterE2eTest, CtrlCDuringALongBuiltinTestKeepsThePacket) {
  Packet("BIG.QWK", zip::LongToTest(2000));
  Packet("NEXT.QWK", zip::BuildZip(zip::SoundPacket()));
  PtySession session(Mervanik(), PtyOptions{.rows = 12, .columns = 60, .stderr_to_pipe = true});
  ASSERT_TRUE(session.WaitForText("Processing BIG.QWK...")) << session.ScreenText();
  // The break must land while the packet is read, not while the console still
  // looks at the keyboard after the packet's line: wait until the packet is open.
  const std::string big = dir_.Join("qwk/BIG.QWK");
  ASSERT_TRUE(session.WaitUntil([&] { return HasOpen(session.pid(), big); })) << session.ScreenText();
  session.SendKeys("\x03");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(1)) << session.Status().ToString();
  EXPECT_EQ(session.Stderr(), "Cancelled in PROCESSQWK\n");
  EXPECT_TRUE(Kept("BIG.QWK"));
  EXPECT_TRUE(Kept("NEXT.QWK"));
  EXPECT_NE(Log().find("BIG.QWK not tested"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("failed"), std::string::npos) << Log();
}

// Without the break the same packet is judged (damaged, by its CRC), so the
// packet above was kept by the break and not by chance.
TEST_F(BuiltinTesterE2eTest, TheLongPacketIsDamagedWhenNotInterrupted) {
  Packet("BIG.QWK", zip::LongToTest(1024));
  const PlainRun run = RunWithoutTerminal(Mervanik(), std::chrono::minutes(4));
  ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_NE(Log().find("BIG.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"), std::string::npos)
      << Log();
}

// An outside tester that catches the interrupt and exits 80, as unzip does:
// the exit code is not a verdict, and the packet stays.
TEST_F(BuiltinTesterE2eTest, CtrlCDuringAnOutsideTesterKeepsThePacket) {
  const std::string tester = dir_.Write("bin/pkunzip", R"(#!/bin/sh
trap 'exit 80' INT
echo "trapper: testing $2" >&2
: > "$STARTED"
i=0
while [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
exit 0
)");
  fs::permissions(tester, fs::perms::owner_all);
  Packet("MAIL.QWK", zip::BuildZip(zip::SoundPacket()));
  const std::string started = dir_.Join("started");
  PtySession session(
      Mervanik({"MERVANIK_TESTER=pkunzip", "STARTED=" + started, "PATH=" + dir_.Join("bin") + ":/usr/bin:/bin"}),
      PtyOptions{.rows = 12, .columns = 60});
  ASSERT_TRUE(session.WaitUntil([&] { return FileExists(started); })) << session.ScreenText();
  session.SendKeys("\x03");
  ASSERT_TRUE(session.WaitForExit()) << session.ScreenText();
  EXPECT_TRUE(session.Status().ExitedWith(1)) << session.Status().ToString();
  EXPECT_TRUE(Kept("MAIL.QWK"));
  EXPECT_NE(Log().find("MAIL.QWK not tested"), std::string::npos) << Log();
  // The tester's standard error went nowhere near the console's lines.
  EXPECT_EQ(session.ScreenText().find("trapper"), std::string::npos) << session.ScreenText();
}

// A packet the user may not read (mode 600, another owner) is kept untested;
// its readable neighbour is judged. The run is made as nobody, since root reads
// every file. The outside adapter is on PATH, and must not be what judges it.
TEST_F(BuiltinTesterE2eTest, UnreadablePacketIsKeptAsNotTested) {
  const std::optional<UserIds> nobody = platform::testing::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root and a user nobody";
  Packet("SOUND.QWK", zip::BuildZip(zip::SoundPacket()));
  const std::string hidden = Packet("HIDDEN.QWK", zip::BuildZip(zip::SoundPacket()));
  chmod(hidden.c_str(), 0600);
  for (const char* folder : {"", "/run", "/qwk", "/reader", "/bin"}) chmod((dir_.path() + folder).c_str(), 0777);
  chmod(dir_.Join("qwk/SOUND.QWK").c_str(), 0644);
  chmod(dir_.Join("reader/SET1.QZ").c_str(), 0666);  // opened for reading and writing

  Launch launch = Mervanik({"PATH=" + dir_.Join("bin") + ":" MERVANIK_TOOLS_DIR ":/usr/bin:/bin"});
  launch.program = platform::testing::CopyForAnyUser(MERVANIK_BINARY, dir_.path());
  launch.user = nobody;
  const PlainRun run = RunWithoutTerminal(launch);
  ASSERT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  EXPECT_TRUE(Kept("HIDDEN.QWK"));
  EXPECT_NE(Log().find("HIDDEN.QWK not tested"), std::string::npos) << Log();
  EXPECT_NE(Log().find("SOUND.QWK OK."), std::string::npos) << Log();
}

// Without a terminal (a service stopped, a shutdown, a closed session) SIGTERM,
// SIGINT and SIGHUP are breaks as Ctrl-C is on a terminal: the test stops, the
// packet is kept and logged as not tested, the record gets no totals, and the
// run ends with status 1. Until this, they killed the run outright.
TEST_F(BuiltinTesterE2eTest, BreakSignalWithoutATerminalKeepsThePacket) {
  const std::string big = ArrivedPacket("BIG.QWK", zip::LongToTest(2000));
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    const size_t log_size = Log().size();
    PlainProcess mervanik(Mervanik());
    ASSERT_GT(mervanik.pid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return HasOpen(mervanik.pid(), big); }));
    kill(mervanik.pid(), signal_number);
    const PlainRun run = mervanik.Finish(std::chrono::seconds(60));
    EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.ToString() << run.err;
    EXPECT_EQ(run.err, "Cancelled in PROCESSQWK\n");
    EXPECT_NE(run.out.find("Processing BIG.QWK... not tested: the run was interrupted\n"), std::string::npos)
        << run.out;
    EXPECT_TRUE(Kept("BIG.QWK"));
    const std::string record = Log().substr(log_size);
    EXPECT_NE(record.find("BIG.QWK not tested"), std::string::npos) << record;
    EXPECT_EQ(record.find("Total packets processed"), std::string::npos) << record;
  }
}

// SIGHUP ignored when the run starts (nohup) stays ignored: the run goes on to
// judge the packet (damaged, by its CRC) and ends as usual.
TEST_F(BuiltinTesterE2eTest, HangUpIgnoredAtStartIsIgnored) {
  const std::string big = ArrivedPacket("BIG.QWK", zip::LongToTest(1024));
  Launch launch = Mervanik();
  launch.args.insert(launch.args.begin(), launch.program);
  launch.program = "/usr/bin/nohup";
  PlainProcess mervanik(launch);
  ASSERT_GT(mervanik.pid(), 0);
  ASSERT_TRUE(WaitUntil([&] { return HasOpen(mervanik.pid(), big); }));
  kill(mervanik.pid(), SIGHUP);
  const PlainRun run = mervanik.Finish(std::chrono::minutes(4));
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_NE(Log().find("BIG.QWK failed integrity check.\r\n"), std::string::npos) << Log();
}

// SIGTERM while unzip tests a packet handed on to it (Deflate64): unzip is
// ended, its private copy of the packet removed, the packet kept untested, and
// the run cancelled. Until this, the run was killed and left the copy behind.
TEST_F(BuiltinTesterE2eTest, BreakSignalDuringTheUnzipHandoffLeavesNothingBehind) {
  const std::string pid_file = dir_.Join("unzip.pid");
  const std::string unzip = dir_.Write("bin/unzip", "#!/bin/sh\necho $$ > \"" + pid_file + "\"\nexec sleep 30\n");
  fs::permissions(unzip, fs::perms::owner_all);
  const std::string tmp = dir_.MakeDir("tmp");
  ArrivedPacket("OLDPACK.QWK", zip::BuildZip(zip::SoundPacket(zip::method::kDeflate64)));
  PlainProcess mervanik(Mervanik({"PATH=" + dir_.Join("bin") + ":/usr/bin:/bin", "TMPDIR=" + tmp}));
  ASSERT_GT(mervanik.pid(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(pid_file).empty(); }));
  kill(mervanik.pid(), SIGTERM);
  const PlainRun run = mervanik.Finish(std::chrono::seconds(20));
  EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.ToString() << run.err;
  EXPECT_EQ(run.err, "Cancelled in PROCESSQWK\n");
  EXPECT_TRUE(Kept("OLDPACK.QWK"));
  EXPECT_NE(Log().find("OLDPACK.QWK not tested"), std::string::npos) << Log();
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private copy stays behind";
  const pid_t unzip_pid = std::stoi(ReadFile(pid_file));
  EXPECT_TRUE(kill(unzip_pid, 0) == -1 && errno == ESRCH) << "unzip still runs";
  if (kill(unzip_pid, 0) == 0) kill(unzip_pid, SIGKILL);
}

}  // namespace
