// The reader's SET1.QZ as a run may find it: a file it may read but not write
// (read-only, another user's, on a read-only file system) is read all the
// same, since a run only ever reads it; one it may not even read ends the run
// with the reason. The built mervanik without a terminal, with its own tester
// and one sound packet.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using platform::testing::UserIds;
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;

class ReaderSettingsTest : public ::testing::Test {
 protected:
  ReaderSettingsTest() {
    dir_.MakeDir("run");
    set1_ = dir_.Write("reader/SET1.QZ", "LOMBRAY reader settings\r\n" + dir_.Join("qwk/") + "\r\n");
    const testkit::ZipForm form(testkit::ZipMethod::kDeflated, testkit::MadeBy::kMsDos);
    dir_.Write("qwk/MAIL.QWK", testkit::BuildZip(testkit::QwkMembers({}), form));
  }

  // The packet was made just now: judged at once rather than left as still arriving.
  Launch Mervanik() const {
    return Launch{MERVANIK_BINARY, {"--min-age", "0", dir_.Join("reader")}, {"MERVANIK_TESTER"}, dir_.Join("run")};
  }
  // The same run as `user`, who may write the packet and log folders as the
  // reader's owner may, but owns nothing else.
  Launch MervanikAs(const UserIds& user) const {
    for (const char* folder : {"", "/run", "/qwk", "/reader"}) chmod((dir_.path() + folder).c_str(), 0777);
    chmod(dir_.Join("qwk/MAIL.QWK").c_str(), 0666);
    Launch launch = Mervanik();
    launch.program = platform::testing::CopyForAnyUser(MERVANIK_BINARY, dir_.path());
    launch.user = user;
    return launch;
  }
  std::string Log() const { return ReadFile(dir_.Join("run/MERVA.LOG")); }

  TempDir dir_;
  std::string set1_;
};

// Root writes any file, but not one whose read-only attribute is set (the
// owner write bit clear); another user writes a file only with permission.
TEST_F(ReaderSettingsTest, SettingsThatMayNotBeWrittenAreRead) {
  chmod(set1_.c_str(), 0444);
  const PlainRun as_root = RunWithoutTerminal(Mervanik());
  EXPECT_TRUE(as_root.status.ExitedWith(0)) << as_root.status.ToString() << as_root.err;
  EXPECT_NE(Log().find("MAIL.QWK OK.\r\nTotal packets processed: 1\r\n"), std::string::npos) << Log();

  const std::optional<UserIds> nobody = platform::testing::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root and a user nobody";
  chmod(set1_.c_str(), 0644);  // root's file: nobody may read it, not write it
  std::remove(dir_.Join("run/MERVA.LOG").c_str());
  const PlainRun as_nobody = RunWithoutTerminal(MervanikAs(*nobody));
  EXPECT_TRUE(as_nobody.status.ExitedWith(0)) << as_nobody.status.ToString() << as_nobody.err;
  EXPECT_NE(Log().find("MAIL.QWK OK.\r\nTotal packets processed: 1\r\n"), std::string::npos) << Log();
}

// Root reads every file: the one that may not be read is root's, read by nobody.
// The log is neither created nor changed.
TEST_F(ReaderSettingsTest, SettingsThatMayNotBeReadEndTheRunWithTheReason) {
  const std::optional<UserIds> nobody = platform::testing::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root and a user nobody";
  const Launch launch = MervanikAs(*nobody);
  chmod(set1_.c_str(), 0600);
  for (const bool log_exists : {false, true}) {
    SCOPED_TRACE(log_exists ? "with a log" : "without a log");
    if (log_exists) chmod(dir_.Write("run/MERVA.LOG", "old record\r\n").c_str(), 0666);
    const PlainRun run = RunWithoutTerminal(launch);
    EXPECT_TRUE(run.status.ExitedWith(3)) << run.status.ToString() << run.err;
    EXPECT_NE(run.out.find("Unable to read LOMBRAY configuration file\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("SET1.QZ: cannot be opened (access denied); nothing was checked\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(FileExists(dir_.Join("run/MERVA.LOG")), log_exists);
    if (log_exists) {
      EXPECT_EQ(Log(), "old record\r\n");
    }
  }
}

// The reader's folder on a read-only mount, as a service's protected home
// makes it: writing SET1.QZ is refused with "read-only file system", for root
// too, and reading it is enough. The mount lives in a private mount namespace.
TEST_F(ReaderSettingsTest, SettingsOnAReadOnlyFileSystemAreRead) {
  // In the namespace: the read-only mount (status 98 where it cannot be made),
  // a check that it refuses writing (99 if not), then the run.
  const std::string script =
      "r=$1; shift; { mount --bind \"$r\" \"$r\" && mount -o remount,bind,ro \"$r\"; } || exit 98; "
      "if ( : >>\"$r/SET1.QZ\" ) 2>/dev/null; then exit 99; fi; exec \"$@\"";
  const Launch mervanik = Mervanik();
  std::vector<std::string> args = {"-m", "/bin/sh", "-c", script, "sh", dir_.Join("reader"), mervanik.program};
  args.insert(args.end(), mervanik.args.begin(), mervanik.args.end());
  const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/unshare", args, mervanik.env, mervanik.working_dir});
  if (run.status.ExitedWith(98) || (run.status.ExitedWith(1) && run.out.empty())) {
    GTEST_SKIP() << "no read-only mount in a private mount namespace here: " << run.err;
  }
  ASSERT_FALSE(run.status.ExitedWith(99)) << "SET1.QZ could be written: the mount is not read-only";
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << run.err;
  EXPECT_NE(Log().find("MAIL.QWK OK.\r\nTotal packets processed: 1\r\n"), std::string::npos) << Log();
}

}  // namespace
