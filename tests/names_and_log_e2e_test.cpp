// The whole program against what can go wrong around it: names that read as
// other paths, drive mappings, a current folder with no DOS name, and logs that
// are huge, shared by two runs at once, or no file at all. Each run is the
// built mervanik without a terminal, with a scripted tester (MERVANIK_TESTER).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/plain_run.h"
#include "support/scripted_tester.h"
#include "testkit/log_grammar.h"
#include "testkit/temp_dir.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
namespace fs = std::filesystem;

class NamesAndLogTest : public ::testing::Test {
 protected:
  NamesAndLogTest() {
    platform::testing::InstallScriptedTester(dir_);
    dir_.MakeDir("run");
    dir_.MakeDir("qwk");
  }

  // SET1.QZ in `folder` (below the temporary folder) with `line2` as line 2.
  void WriteConfig(const std::string& line2, const std::string& folder = "reader") {
    dir_.Write(folder + "/SET1.QZ", "LOMBRAY reader settings\r\n" + line2 + "\r\n");
  }
  // Only the drives that `extra_env` maps are mapped.
  // The packets were made just now: judged at once rather than left as still arriving.
  Launch Mervanik(std::vector<std::string> args, const std::vector<std::string>& extra_env = {},
                  const std::string& working_dir = "run") const {
    args.insert(args.begin(), {"--min-age", "0"});
    std::vector<std::string> env;
    for (char letter = 'A'; letter <= 'Z'; ++letter) env.push_back(std::string("MERVANIK_DRIVE_") + letter);
    env.push_back("PATH=" + dir_.Join("bin") + ":/usr/bin:/bin");
    env.push_back("MERVANIK_TESTER=pkunzip");
    env.push_back("GO_FILE=" + dir_.Join("go"));
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return Launch{MERVANIK_BINARY, std::move(args), std::move(env), dir_.Join(working_dir)};
  }
  PlainRun Run(std::vector<std::string> args = {"../reader"}, const std::vector<std::string>& env = {},
               const std::string& working_dir = "run") const {
    return RunWithoutTerminal(Mervanik(std::move(args), env, working_dir));
  }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  TempDir dir_;
};

// A listed name holding backslashes would reach a file two folders up: the
// packet is kept untested, and the file it names is not touched.
TEST_F(NamesAndLogTest, ListedNameThatReadsAsAnotherPathIsKeptUntested) {
  WriteConfig(dir_.Join("qwk/"));
  const std::string victim = dir_.Write("BADVICTIM.QWK", "not a packet of this folder");
  const std::string listed = dir_.Write("qwk/x\\..\\..\\BADVICTIM.QWK", "packet");
  dir_.Write("qwk/GOOD.QWK", "packet");
  const PlainRun run = Run();
  EXPECT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
  EXPECT_EQ(run.err, "mervanik: 1 packet left untested: its name cannot be written as a DOS name\n");
  EXPECT_TRUE(FileExists(victim));
  EXPECT_TRUE(FileExists(listed));
  const std::string log = Log();
  EXPECT_NE(log.find("x\\..\\..\\BADVICTIM.QWK not tested: its name cannot be written as a DOS name.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("GOOD.QWK OK.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("       Packets untested: 1\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("deleted"), std::string::npos) << log;
}

TEST_F(NamesAndLogTest, NamesThatDifferOnlyInCaseAreEachThemselves) {
  WriteConfig(dir_.Join("qwk/"));
  const std::string upper = dir_.Write("qwk/BAD.QWK", "packet");
  const std::string lower = dir_.Write("qwk/bad.qwk", "packet");
  const PlainRun run = Run();
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_FALSE(FileExists(upper));
  EXPECT_TRUE(FileExists(lower));
  const std::string log = Log();
  EXPECT_NE(log.find("BAD.QWK failed integrity check.\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("bad.qwk OK.\r\n"), std::string::npos) << log;
}

// The directory test leaves the run where it started, whatever drive holds the
// packet folder and however line 2 names it; the log stays in the start folder.
TEST_F(NamesAndLogTest, DirectoryTestLeavesNoTraceUnderEveryMapping) {
  dir_.Write("c/qwk/GOOD.QWK", "packet");
  dir_.Write("run/sub/OTHER.QWK", "packet");
  struct Case {
    const char* what;
    std::string line2;
    std::vector<std::string> env;
    std::string tested;
  };
  const Case cases[] = {
      {"C: mapped, line 2 its host path", dir_.Join("c/qwk/"), {"MERVANIK_DRIVE_C=" + dir_.Join("c")}, "GOOD.QWK"},
      {"C: mapped, line 2 a C: name", "C:\\QWK\\", {"MERVANIK_DRIVE_C=" + dir_.Join("c")}, "GOOD.QWK"},
      {"Z: mapped, line 2 relative", "sub/", {"MERVANIK_DRIVE_Z=" + dir_.path()}, "OTHER.QWK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig(c.line2);
    fs::remove(dir_.Join("run/MERVA.LOG"));
    const PlainRun run = Run({"../reader"}, c.env);
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
    EXPECT_NE(Log().find(c.tested + " OK.\r\n"), std::string::npos) << Log();
    EXPECT_FALSE(FileExists(dir_.Join("c/qwk/MERVA.LOG")));
    EXPECT_FALSE(FileExists(dir_.Join("run/sub/MERVA.LOG")));
  }
}

// A start folder that no DOS name can express ends the run before anything is
// read or written, with the reason on standard error.
TEST_F(NamesAndLogTest, StartFolderWithoutADosNameEndsTheRunAtOnce) {
  WriteConfig(dir_.Join("qwk/"));
  const std::string packet = dir_.Write("qwk/BAD.QWK", "packet");
  dir_.MakeDir("z");
  dir_.MakeDir("run\\..\\qwk");
  const struct {
    const char* what;
    std::string working_dir;
    std::vector<std::string> env;
  } cases[] = {
      {"outside every drive", "run", {"MERVANIK_DRIVE_Z=" + dir_.Join("z")}},
      {"backslashes in its name", "run\\..\\qwk", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PlainRun run = Run({dir_.Join("reader")}, c.env, c.working_dir);
    EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString();
    EXPECT_NE(run.err.find("mervanik: the current folder " + dir_.Join(c.working_dir) + " cannot be named"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(FileExists(packet));
    EXPECT_FALSE(FileExists(dir_.Join(c.working_dir + "/MERVA.LOG")));
    EXPECT_FALSE(FileExists(dir_.Join("qwk/MERVA.LOG")));
  }
}

// Blanks or tabs after the path, or no separator at its end: the folder that
// was tested is the folder that is listed.
TEST_F(NamesAndLogTest, LineTwoWithBlanksOrWithoutSeparatorListsTheTestedFolder) {
  for (const std::string& line2 : {dir_.Join("qwk/") + "   ", dir_.Join("qwk"), dir_.Join("qwk") + "  old",
                                   dir_.Join("qwk/") + "\t", dir_.Join("qwk") + "\told packets"}) {
    SCOPED_TRACE(line2);
    dir_.Write("qwk/GOOD.QWK", "packet");
    WriteConfig(line2);
    fs::remove(dir_.Join("run/MERVA.LOG"));
    const PlainRun run = Run();
    EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
    EXPECT_NE(Log().find("GOOD.QWK OK.\r\nTotal packets processed: 1\r\n"), std::string::npos) << Log();
  }
}

// Two runs at once on one log: the second waits for the first, and each
// record stays whole, one after the other.
TEST_F(NamesAndLogTest, OverlappingRunsKeepTheirRecordsWhole) {
  WriteConfig(dir_.Join("qwk/"));
  dir_.Write("qwk/WAIT.QWK", "packet");
  dir_.Write("qwk/BAD.QWK", "packet");
  auto first = std::async(std::launch::async, [&] { return Run(); });
  for (int i = 0; i < 300 && !FileExists(dir_.Join("go.started")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(FileExists(dir_.Join("go.started")));
  fs::remove(dir_.Join("go.started"));
  auto second = std::async(std::launch::async, [&] { return Run(); });
  // Time for the second run to reach the log; it must wait there.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  dir_.Write("go", "");
  const PlainRun a = first.get();
  const PlainRun b = second.get();
  EXPECT_TRUE(a.status.ExitedWith(0)) << a.status.ToString() << a.err;
  EXPECT_TRUE(b.status.ExitedWith(0)) << b.status.ToString() << b.err;
  const std::string log = Log();
  const std::vector<std::string> records = testkit::Records(log);
  ASSERT_EQ(records.size(), 2u) << log;
  EXPECT_EQ(records[0] + records[1], log);
  EXPECT_NE(records[0].find("BAD.QWK failed integrity check.\r\n"), std::string::npos) << log;
  EXPECT_NE(records[0].find("File has been deleted."), std::string::npos) << log;
}

// A log past 2 GiB (a sparse file) still gets the record, at its end.
TEST_F(NamesAndLogTest, LogOfAnySizeIsAppendedTo) {
  WriteConfig(dir_.Join("qwk/"));
  dir_.Write("qwk/GOOD.QWK", "packet");
  const std::string log_path = dir_.Join("run/MERVA.LOG");
  const off_t size = (off_t{1} << 31) + 100;
  {
    const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "\r\n", 2, size - 2), 2);
    close(fd);
  }
  const PlainRun run = Run();
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  const int fd = open(log_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  ASSERT_GT(st.st_size, size);
  std::string tail(static_cast<size_t>(st.st_size - size), '\0');
  ASSERT_EQ(pread(fd, tail.data(), tail.size(), size), static_cast<ssize_t>(tail.size()));
  close(fd);
  const std::vector<std::string> records = testkit::Records(tail);
  ASSERT_EQ(records.size(), 1u) << tail;
  EXPECT_EQ(records[0], tail);
  EXPECT_NE(tail.find("GOOD.QWK OK.\r\n"), std::string::npos) << tail;
}

// A MERVA.LOG that is a pipe or a folder is no log: the run does its work at
// once, without waiting on it or writing into it.
TEST_F(NamesAndLogTest, LogThatIsNoRegularFileIsNeverWaitedOn) {
  WriteConfig(dir_.Join("qwk/"));
  const std::string log_path = dir_.Join("run/MERVA.LOG");
  for (const char* kind : {"pipe", "folder"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(log_path);
    if (std::string(kind) == "pipe") {
      ASSERT_EQ(mkfifo(log_path.c_str(), 0644), 0);
    } else {
      fs::create_directory(log_path);
    }
    // More log lines than a pipe holds (64 KiB) once nobody reads it.
    const std::string padding(180, 'x');
    for (int i = 0; i < 300; ++i) dir_.Write("qwk/BAD" + std::to_string(i) + padding + ".QWK", "packet");
    const PlainRun run = RunWithoutTerminal(Mervanik({"../reader"}), std::chrono::seconds(30));
    EXPECT_FALSE(run.status.timed_out);
    EXPECT_TRUE(run.status.ExitedWith(4)) << run.status.ToString() << run.err;
    EXPECT_EQ(run.err, "mervanik: MERVA.LOG: cannot be opened (access denied); this run's record is lost\n");
    EXPECT_FALSE(FileExists(dir_.Join("qwk/BAD0" + padding + ".QWK")));
    EXPECT_FALSE(FileExists(dir_.Join("qwk/BAD299" + padding + ".QWK")));
  }
}

// Started with standard output closed, as some service managers do: the
// console's lines never land in the log, which would take descriptor 1.
TEST_F(NamesAndLogTest, ClosedStandardOutputNeverBecomesTheLog) {
  WriteConfig(dir_.Join("qwk/"));
  dir_.Write("qwk/GOOD.QWK", "packet");
  Launch launch = Mervanik({"../reader"});
  launch.args.insert(launch.args.begin(), {"-c", "exec \"$0\" \"$@\" >&-", launch.program});
  launch.program = "/bin/sh";
  const PlainRun run = RunWithoutTerminal(launch);
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  const std::string log = Log();
  const std::vector<std::string> records = testkit::Records(log);
  ASSERT_EQ(records.size(), 1u) << log;
  EXPECT_EQ(records[0], log);
  EXPECT_EQ(log.find("Processing"), std::string::npos) << log;
}

}  // namespace
