// The built-in tester on several testers at once (--jobs): the screen and the
// log are those of a run of one tester, line for line, over a folder of every
// kind of packet; a break while four packets are being tested keeps all four
// and every packet after them.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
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
using platform::testing::Launch;
using platform::testing::PlainProcess;
using platform::testing::PlainRun;
using platform::testing::PtyOptions;
using platform::testing::PtySession;
using platform::testing::WaitUntil;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

// A reader whose packet folder holds sound packets among a damaged one, one
// that is no archive, one kept for a person, an encrypted one (untested) and
// one still arriving; all but the last finished arriving an hour ago.
class Reader {
 public:
  Reader() {
    dir_.MakeDir("run");
    dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
    std::vector<testkit::Member> encrypted = testkit::SoundPacket();
    encrypted[0].encrypted = true;
    for (int i = 0; i < 24; ++i) {
      Arrived("P" + std::to_string(100 + i) + ".QWK", testkit::DeflatedZip(testkit::SoundPacket()));
    }
    Arrived("P105.QWK", testkit::DamageMemberData(testkit::DeflatedZip(testkit::SoundPacket())));
    Arrived("P110.QWK", "not an archive");
    Arrived("P115.QWK", testkit::BuildZip({testkit::SoundPacket()[1]}));
    Arrived("P118.QWK", testkit::BuildZip(encrypted));
    dir_.Write("qwk/P120.QWK", testkit::DeflatedZip(testkit::SoundPacket()));
  }

  Launch Mervanik(const std::string& jobs) const {
    return Launch{MERVANIK_BINARY,
                  {"--jobs", jobs, "--min-age", "600", dir_.Join("reader")},
                  {"MERVANIK_TESTER"},
                  dir_.Join("run")};
  }
  // The log with the times of day and dates of its first and last lines taken out.
  std::string Log() const {
    static const std::regex kMoment("[0-9]{2}:[0-9]{2}:[0-9]{2} on [0-9]{2}/[0-9]{2}/[0-9]{2}");
    return std::regex_replace(ReadFile(dir_.Join("run/MERVA.LOG")), kMoment, "(moment)");
  }
  std::vector<std::string> Packets() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Join("qwk"))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  void Arrived(const std::string& name, const std::string& bytes) const {
    const std::string path = dir_.Write("qwk/" + name, bytes);
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  TempDir dir_;
};

TEST(JobsE2eTest, FourTestersShowAndLogWhatOneDoes) {
  struct Run {
    std::string screen;
    std::string log;
    std::vector<std::string> packets;
  };
  const auto run = [](const std::string& jobs) {
    const Reader reader;
    // Tall enough for every line of the run.
    PtySession session(reader.Mervanik(jobs), PtyOptions{.rows = 60});
    EXPECT_TRUE(session.WaitForExit()) << session.ScreenText();
    EXPECT_TRUE(session.Status().ExitedWith(4)) << session.Status().ToString();
    return Run{session.ScreenText(), reader.Log(), reader.Packets()};
  };
  const Run one = run("1");
  const Run four = run("4");
  EXPECT_EQ(four.screen, one.screen);
  EXPECT_EQ(four.log, one.log);
  EXPECT_EQ(four.packets, one.packets);
  // The run of one tester itself did what the folder asks.
  EXPECT_NE(one.log.find("P105.QWK failed integrity check.\r\n  Error returned by PKZip: 2\r\n"
                         "  File has been deleted.\r\n"),
            std::string::npos)
      << one.log;
  EXPECT_NE(one.log.find("P115.QWK failed integrity check.\r\n  Error returned by PKZip: 61\r\n"
                         "  File has been kept: its mail can be recovered.\r\n"),
            std::string::npos)
      << one.log;
  EXPECT_NE(one.log.find("P118.QWK not tested: encrypted."), std::string::npos) << one.log;
  EXPECT_NE(one.log.find("P120.QWK not tested: still arriving."), std::string::npos) << one.log;
  EXPECT_NE(one.screen.find("Processing P123.QWK... OK"), std::string::npos) << one.screen;
}

TEST(JobsE2eTest, ABreakWhileFourPacketsAreTestedKeepsThemAll) {
  const TempDir dir;
  dir.MakeDir("run");
  dir.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir.Join("qwk/") + "\r\n");
  // Each would be found damaged if its test ran to the end, which takes
  // seconds: a packet kept was not acted on.
  const std::string long_to_test = testkit::LongToTest(2000);
  std::vector<std::string> packets;
  for (int i = 0; i < 6; ++i) {
    packets.push_back(fs::canonical(dir.Write("qwk/BIG" + std::to_string(i) + ".QWK", long_to_test)));
  }
  PlainProcess process(Launch{
      MERVANIK_BINARY, {"--jobs", "4", "--min-age", "0", dir.Join("reader")}, {"MERVANIK_TESTER"}, dir.Join("run")});
  ASSERT_GT(process.pid(), 0);
  const auto open_packets = [&] {
    int open = 0;
    for (const std::string& packet : packets) open += HasOpen(process.pid(), packet) ? 1 : 0;
    return open;
  };
  ASSERT_TRUE(WaitUntil([&] { return open_packets() >= 4; }));
  kill(process.pid(), SIGINT);
  const PlainRun run = process.Finish();

  EXPECT_TRUE(run.status.ExitedWith(1)) << run.status.ToString() << run.err;
  for (const std::string& packet : packets) EXPECT_TRUE(FileExists(packet)) << packet;
  // The packet being shown is logged as interrupted, and the run ends there.
  const std::string log = ReadFile(dir.Join("run/MERVA.LOG"));
  EXPECT_NE(log.find("BIG0.QWK not tested: the run was interrupted.\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed"), std::string::npos) << log;
  EXPECT_EQ(log.find(" OK."), std::string::npos) << log;
}

}  // namespace
