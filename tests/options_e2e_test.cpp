// The command line and the exit status as an operator meets them: usage
// errors, a dry run, quiet cron runs, a quarantine folder, and a log that
// cannot take the whole record. The built mervanik without a terminal, with a
// scripted tester (MERVANIK_TESTER) that fails packets with "BAD" in their name.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "mervanik_version.h"
#include "support/plain_run.h"
#include "support/scripted_tester.h"
#include "testkit/temp_dir.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
namespace fs = std::filesystem;

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() {
    platform::testing::InstallScriptedTester(dir_);
    dir_.MakeDir("run");
    dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
    dir_.Write("qwk/GOOD.QWK", "packet");
  }
  // The packets were made just now: judged at once rather than left as still arriving.
  Launch Mervanik(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--min-age", "0"});
    return Launch{MERVANIK_BINARY,
                  std::move(args),
                  {"PATH=" + dir_.Join("bin") + ":/usr/bin:/bin", "MERVANIK_TESTER=pkunzip"},
                  dir_.Join("run")};
  }
  PlainRun Run(std::vector<std::string> args) const { return RunWithoutTerminal(Mervanik(std::move(args))); }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  TempDir dir_;
};

// A command line that makes no sense touches nothing: the usage on standard
// error and status 2, before any console, log or packet is looked at.
TEST_F(OptionsTest, UsageErrorsTouchNothing) {
  dir_.Write("qwk/BAD.QWK", "packet");
  const std::vector<std::vector<std::string>> lines = {
      {"--bogus", dir_.Join("reader")},
      {"-x"},
      {"--quarantine"},
      {"--dry-run=yes", dir_.Join("reader")},
      {"--quarantine", dir_.Join("nowhere"), dir_.Join("reader")},
  };
  for (const auto& words : lines) {
    SCOPED_TRACE(words.front());
    const PlainRun run = Run(words);
    EXPECT_TRUE(run.status.ExitedWith(2)) << run.status.ToString() << run.err;
    EXPECT_TRUE(run.err.starts_with("mervanik: ")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(FileExists(dir_.Join("qwk/BAD.QWK")));
    EXPECT_FALSE(FileExists(dir_.Join("run/MERVA.LOG")));
  }
  // "--" ends the options: what follows is the folder, however it looks.
  const PlainRun run = Run({"--", "-h"});
  EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString() << run.err;
  EXPECT_NE(run.out.find("Unable to locate LOMBRAY configuration file"), std::string::npos) << run.out;
}

// A name in the line on standard error cannot drive the terminal: control
// characters, C1 controls among them (0x9B is CSI), come out as "?".
TEST_F(OptionsTest, ReasonOnStandardErrorShowsNamesSafely) {
  const PlainRun run =
      Run({dir_.Join("x\x1b[2J\x9b"
                     "2J")});
  EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString();
  EXPECT_NE(run.err.find("x?[2J?2J"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find_first_of("\x1b\x9b"), std::string::npos) << run.err;
}

// A dry run tests every packet and says what it would delete, and deletes and
// writes nothing.
TEST_F(OptionsTest, DryRunDeletesAndLogsNothing) {
  dir_.Write("qwk/BAD.QWK", "packet");
  dir_.Write("run/MERVA.LOG", "earlier record\r\n");
  for (const char* option : {"-n", "--dry-run"}) {
    SCOPED_TRACE(option);
    const PlainRun run = Run({option, dir_.Join("reader")});
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
    EXPECT_NE(run.out.find("Processing BAD.QWK... failed, would be deleted\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Processing GOOD.QWK... OK\n"), std::string::npos) << run.out;
    EXPECT_TRUE(FileExists(dir_.Join("qwk/BAD.QWK")));
    EXPECT_EQ(Log(), "earlier record\r\n");
  }
}

// Quiet, a clean night says nothing at all; a failed packet's line still shows.
TEST_F(OptionsTest, QuietSaysNothingUnlessAPacketNeedsAPerson) {
  for (const char* option : {"-q", "--quiet"}) {
    SCOPED_TRACE(option);
    const PlainRun clean = Run({option, dir_.Join("reader")});
    EXPECT_TRUE(clean.status.ExitedWith(0)) << clean.status.ToString() << clean.err;
    EXPECT_EQ(clean.out, "");
    EXPECT_EQ(clean.err, "");
  }
  dir_.Write("qwk/BAD.QWK", "packet");
  const PlainRun failed = Run({"-q", dir_.Join("reader")});
  EXPECT_TRUE(failed.status.ExitedWith(0)) << failed.status.ToString() << failed.err;
  EXPECT_EQ(failed.out, "Processing BAD.QWK... failed, deleted\n");
  EXPECT_FALSE(FileExists(dir_.Join("qwk/BAD.QWK")));
}

// Failed packets go into the quarantine folder, never over a file there; the
// log says where.
TEST_F(OptionsTest, QuarantineMovesFailedPacketsAside) {
  dir_.Write("qwk/BAD.QWK", "the failed packet");
  dir_.Write("quarantine/BAD.QWK", "an earlier one");
  const std::string folder = dir_.Join("quarantine");
  const PlainRun run = Run({"--quarantine", folder, dir_.Join("reader")});
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_FALSE(FileExists(dir_.Join("qwk/BAD.QWK")));
  EXPECT_EQ(ReadFile(dir_.Join("quarantine/BAD.QWK")), "an earlier one");
  EXPECT_EQ(ReadFile(dir_.Join("quarantine/BAD.1.QWK")), "the failed packet");
  EXPECT_NE(Log().find("BAD.QWK failed integrity check.\r\n  Error returned by PKZip: 3\r\n"
                       "  File has been moved to " +
                       folder + ".\r\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(run.out.find("Processing BAD.QWK... failed, moved to " + folder + "\n"), std::string::npos) << run.out;
}

// On another file system (when the machine has one at hand, /dev/shm) the
// packet arrives whole and leaves the packet folder.
TEST_F(OptionsTest, QuarantineOnAnotherFileSystem) {
  struct stat here {};
  struct stat there {};
  if (stat(dir_.path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const TempDir quarantine("/dev/shm");
  const std::string& folder = quarantine.path();
  const std::string packet(300000, 'q');
  const std::string path = dir_.Write("qwk/BAD.QWK", packet);
  // The copy keeps the packet's time and permissions.
  const auto arrived = fs::file_time_type::clock::now() - std::chrono::hours(5);
  fs::last_write_time(path, arrived);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const PlainRun run = Run({"--quarantine=" + folder, dir_.Join("reader")});
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_FALSE(FileExists(dir_.Join("qwk/BAD.QWK")));
  EXPECT_EQ(ReadFile(folder + "/BAD.QWK"), packet);
  EXPECT_EQ(fs::last_write_time(folder + "/BAD.QWK"), arrived);
  EXPECT_EQ(fs::status(folder + "/BAD.QWK").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A quarantine named by its host path, blanks and all; never the packet
// folder itself, however it is spelled: that is refused before anything is
// touched.
TEST_F(OptionsTest, QuarantineIsAHostPathAndNeverThePacketFolder) {
  dir_.Write("qwk/BAD.QWK", "the failed packet");
  const std::string folder = dir_.MakeDir("bad packets");
  const PlainRun moved = Run({"--quarantine", folder, dir_.Join("reader")});
  EXPECT_TRUE(moved.status.ExitedWith(0)) << moved.status.ToString() << moved.err;
  EXPECT_EQ(ReadFile(folder + "/BAD.QWK"), "the failed packet");
  EXPECT_NE(moved.out.find("Processing BAD.QWK... failed, moved to " + folder + "\n"), std::string::npos) << moved.out;

  dir_.Write("qwk/BAD.QWK", "the next failed packet");
  fs::remove(dir_.Join("run/MERVA.LOG"));
  fs::create_directory_symlink(dir_.Join("qwk"), dir_.Join("link to qwk"));
  for (const std::string& same :
       {dir_.Join("qwk"), dir_.Join("qwk/."), dir_.Join("run/../qwk/"), dir_.Join("link to qwk")}) {
    SCOPED_TRACE(same);
    const PlainRun refused = Run({"--quarantine", same, dir_.Join("reader")});
    EXPECT_TRUE(refused.status.ExitedWith(2)) << refused.status.ToString() << refused.err;
    EXPECT_EQ(refused.err, "mervanik: --quarantine " + same + ": is the packet folder itself\n");
    EXPECT_EQ(ReadFile(dir_.Join("qwk/BAD.QWK")), "the next failed packet");
    EXPECT_FALSE(FileExists(dir_.Join("run/MERVA.LOG")));
  }
}

// The packet folder named directly, a host path with blanks, in place of a
// reader's SET1.QZ; relative to the folder the run starts in.
TEST_F(OptionsTest, PacketFolderNamedDirectly) {
  dir_.Write("bbs mail/GOOD.QWK", "packet");
  dir_.Write("bbs mail/BAD.QWK", "packet");
  for (const std::string& folder : {dir_.Join("bbs mail"), std::string("../bbs mail/")}) {
    SCOPED_TRACE(folder);
    dir_.Write("bbs mail/BAD.QWK", "packet");
    fs::remove(dir_.Join("run/MERVA.LOG"));
    const PlainRun run = Run({"--packets", folder});
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
    EXPECT_TRUE(FileExists(dir_.Join("bbs mail/GOOD.QWK")));
    EXPECT_FALSE(FileExists(dir_.Join("bbs mail/BAD.QWK")));
    EXPECT_NE(Log().find("BAD.QWK failed integrity check.\r\n"), std::string::npos) << Log();
    EXPECT_NE(run.out.find("2 packets: 1 OK, 1 deleted\n"), std::string::npos) << run.out;
  }
  const PlainRun both = Run({"--packets", dir_.Join("bbs mail"), dir_.Join("reader")});
  EXPECT_TRUE(both.status.ExitedWith(2)) << both.status.ToString() << both.err;
}

// What the run says on standard error names files as the host names them.
TEST_F(OptionsTest, MessagesNameHostPaths) {
  dir_.MakeDir("c");
  dir_.Write("dosreader/SET1.QZ", "LOMBRAY reader settings\r\nC:\\QWK\\\r\n");
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string err;
  } cases[] = {
      {{dir_.Join("nowhere")}, {}, "mervanik: " + dir_.Join("nowhere/SET1.QZ") + ": not found; nothing was checked\n"},
      {{dir_.Join("dosreader")},
       {"MERVANIK_DRIVE_C=" + dir_.Join("c")},
       "mervanik: packet directory " + dir_.Join("c/QWK") + " does not exist; nothing was checked\n"},
      {{"--packets", dir_.Join("none")},
       {},
       "mervanik: packet directory " + dir_.Join("none") + " does not exist; nothing was checked\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    Launch launch = Mervanik(c.args);
    launch.env.insert(launch.env.end(), c.env.begin(), c.env.end());
    const PlainRun run = RunWithoutTerminal(launch);
    EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString();
    EXPECT_EQ(run.err, c.err);
  }
}

// A failed packet that cannot be deleted (read-only) is a job left undone.
TEST_F(OptionsTest, FailedPacketThatStaysNeedsAPerson) {
  const std::string packet = dir_.Write("qwk/BAD.QWK", "packet");
  testkit::SetReadOnly(packet, true);
  const PlainRun run = Run({dir_.Join("reader")});
  EXPECT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  EXPECT_EQ(run.err, "mervanik: 1 packet failed but could not be deleted\n");
  EXPECT_TRUE(FileExists(packet));
}

// A log that fills up (a file size limit stands in for a full disk, for root
// too) leaves the record incomplete: status 4 and the reason on standard error.
TEST_F(OptionsTest, RecordThatCannotBeWrittenNeedsAPerson) {
  for (int i = 0; i < 40; ++i) dir_.Write("qwk/GOOD" + std::to_string(i) + ".QWK", "packet");
  Launch launch = Mervanik({dir_.Join("reader")});
  launch.args.insert(launch.args.begin(), {"-c", "ulimit -f 1; trap '' XFSZ; exec \"$0\" \"$@\"", launch.program});
  launch.program = "/bin/sh";
  const PlainRun run = RunWithoutTerminal(launch);
  EXPECT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  EXPECT_EQ(run.err, "mervanik: MERVA.LOG: cannot be written (disk full); this run's record is incomplete\n");
  EXPECT_EQ(Log().size(), 512u);
}

// A log already past the file-size limit cannot take a byte: the run goes on
// to its end and says so (status 4), where until this SIGXFSZ killed it with no
// record and no word. The limit is 512 or 1024 bytes, as the shell counts.
TEST_F(OptionsTest, LogPastTheFileSizeLimitIsReportedNotFatal) {
  fs::last_write_time(dir_.Join("qwk/GOOD.QWK"), fs::file_time_type::clock::now() - std::chrono::hours(1));
  const std::string old_log = std::string(4000, 'x') + "\r\n";
  dir_.Write("run/MERVA.LOG", old_log);
  Launch launch = Mervanik({dir_.Join("reader")});
  launch.args.insert(launch.args.begin(), {"-c", "ulimit -f 1; exec \"$0\" \"$@\"", launch.program});
  launch.program = "/bin/sh";
  const PlainRun run = RunWithoutTerminal(launch);
  EXPECT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  EXPECT_EQ(run.err, "mervanik: MERVA.LOG: cannot be written (file too large); this run's record is lost\n");
  EXPECT_NE(run.out.find("Processing GOOD.QWK... OK\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Mervanik processing completed."), std::string::npos) << run.out;
  EXPECT_EQ(Log(), old_log);
}

// The help and the version are texts somebody asked for: when they cannot
// reach standard output (closed at the start, so that the null device would
// take them; a full disk), the exit status says so, with a word on standard
// error.
TEST_F(OptionsTest, HelpAndVersionFailWhenTheirTextCannotBeWritten) {
  const struct {
    const char* option;
    const char* redirection;  // for the shell that starts the program
    int status;
    const char* out;  // how standard output begins; nothing at all when it fails
    std::string err;
  } cases[] = {
      {"-V", "", 0, "mervanik " MERVANIK_VERSION "\n", ""},
      {"--help", "", 0, "usage: mervanik ", ""},
      {"-V", ">&-", 1, "", "mervanik: standard output is closed\n"},
      {"-h", ">&-", 1, "", "mervanik: standard output is closed\n"},
      {"--version", ">/dev/full", 1, "", "mervanik: standard output cannot be written\n"},
      {"--help", ">/dev/full", 1, "", "mervanik: standard output cannot be written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.redirection);
    const std::string command = std::string("exec \"$0\" \"$1\" ") + c.redirection;
    const PlainRun run = RunWithoutTerminal(Launch{"/bin/sh", {"-c", command, MERVANIK_BINARY, c.option}, {}, ""});
    EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.ToString() << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(c.status == 0 ? run.out.starts_with(c.out) : run.out.empty()) << run.out;
  }
}

}  // namespace
