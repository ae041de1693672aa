// The archive tester adapter, tools/pkunzip, run as Mervanik runs it (through
// the command runner) and under a pseudo-terminal. Every run is bounded, so a
// tester that waits for a password or blocks on a FIFO fails instead of hanging.
// A verdict is an exit status; a packet it could not judge ends it by SIGTERM,
// which Mervanik reads as a tester that did not run, and keeps the packet.

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "platform/services.h"
#include "support/info_zip.h"
#include "support/launch.h"
#include "support/plain_run.h"
#include "support/pty_session.h"
#include "testkit/qwk_packet.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace {

namespace fs = std::filesystem;
namespace zip = testkit;
using platform::Command;
using platform::testing::ExitStatus;
using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::PtySession;
using platform::testing::RunWithoutTerminal;
using platform::testing::UserIds;
using platform::testing::ZipWithInfoZip;
using testkit::BuildZip;
using testkit::DamageMemberData;
using testkit::File;
using testkit::MadeBy;
using testkit::QwkMembers;
using testkit::QwkPacket;
using testkit::ReplyMembers;
using testkit::TempDir;
using testkit::ZipForm;
using testkit::ZipMethod;

const std::string kAdapter = MERVANIK_TOOLS_DIR "/pkunzip";

// Runs the adapter as cron would: no terminal, standard input from /dev/null.
PlainRun TestArchive(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {},
                     const std::string& working_dir = "") {
  return RunWithoutTerminal(Launch{kAdapter, arguments, env, working_dir});
}

enum class Verdict { kSound, kDamaged, kNone };

// The adapter ended with status 0 (sound), with a status of 1-255 (damaged:
// Mervanik deletes the packet), or by SIGTERM with no status (no verdict).
::testing::AssertionResult EndedAs(const ExitStatus& status, Verdict verdict, const std::string& err) {
  const bool exited = !status.timed_out && status.signal == 0;
  if (verdict == Verdict::kSound && exited && status.code == 0) return ::testing::AssertionSuccess();
  if (verdict == Verdict::kDamaged && exited && status.code > 0) return ::testing::AssertionSuccess();
  if (verdict == Verdict::kNone && status.KilledBy(SIGTERM)) return ::testing::AssertionSuccess();
  const char* expected = verdict == Verdict::kSound     ? "exit 0"
                         : verdict == Verdict::kDamaged ? "a non-zero exit"
                                                        : "SIGTERM (no verdict)";
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << status.ToString()
                                       << "; stderr: " << err;
}

::testing::AssertionResult EndedAs(const PlainRun& run, Verdict verdict) {
  return EndedAs(run.status, verdict, run.err);
}

::testing::AssertionResult Judged(const PlainRun& run, bool sound) {
  return EndedAs(run, sound ? Verdict::kSound : Verdict::kDamaged);
}

// What a self-extracting packet has before its archive: unzip warns about the
// extra bytes (its status 1) and tests every member all the same.
std::string Stub() { return "MZ" + std::string(998, '\x90'); }

// A ZIP with `members`, the first of them encrypted or packed with a method
// that no unzip reads (11 is reserved), the rest stored.
std::string WithOddFirstMember(const std::vector<File>& members, bool encrypted) {
  std::vector<zip::Member> packed;
  for (const File& m : members) packed.push_back(zip::Packed(m.name, m.data, zip::method::kStore));
  if (encrypted) {
    packed[0].encrypted = true;
  } else {
    packed[0].method = 11;
  }
  return zip::BuildZip(packed);
}

// Helper programs (mkfifo) found along PATH by the command runner, and
// ended by `timeout` if they hang.
int RunHelper(const std::vector<std::string>& words) {
  Command command{{"timeout", "-k", "5", "60"}, true};
  command.words.insert(command.words.end(), words.begin(), words.end());
  platform::CommandRunner& runner = platform::PosixRunner();
  runner.Run(command);
  return runner.Ran() ? runner.ErrLevel() : -1;
}

// One packet, sound, and its damaged and encrypted relatives, made once.
class PkunzipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    members_ = new std::vector<File>(QwkMembers(QwkPacket{}));
    sound_ = new std::string(ZipWithInfoZip(*members_, {}));
    encrypted_ = new std::string(ZipWithInfoZip(*members_, {"-P", "secret"}));
  }
  static void TearDownTestSuite() {
    delete members_;
    delete sound_;
    delete encrypted_;
  }

  static const std::vector<File>& Members() { return *members_; }
  static const std::string& Sound() { return *sound_; }
  static std::string Damaged() { return DamageMemberData(*sound_); }
  static const std::string& Encrypted() { return *encrypted_; }

  TempDir dir_;

 private:
  static std::vector<File>* members_;
  static std::string* sound_;
  static std::string* encrypted_;
};

std::vector<File>* PkunzipTest::members_ = nullptr;
std::string* PkunzipTest::sound_ = nullptr;
std::string* PkunzipTest::encrypted_ = nullptr;

// Real packets kept beside the repository, where a developer has them; a clone
// alone has none, and the made packets below stand in for them.
TEST_F(PkunzipTest, RealPacketsPass) {
  const fs::path folder = MERVANIK_SOURCE_DIR "/../shared/fixtures/real-packets";
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no real packets: " << folder.string() << " is absent";
  int tested = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    if (extension != ".QWK" && extension != ".REP") continue;
    EXPECT_TRUE(Judged(TestArchive({"/t", entry.path().string()}), true)) << entry.path();
    ++tested;
  }
  EXPECT_GE(tested, 5);
}

// An archive's bytes and what the adapter must make of it.
struct ArchiveCase {
  const char* what;
  std::string bytes;
  Verdict verdict;
};

// Only a sound archive passes and only a damaged one fails; one whose members
// unzip cannot all test is not judged. unzip's status 1 is a warning, sound
// when it tested every member (a stub before the archive), and not when it
// skipped one (encrypted, or a method it cannot read).
TEST_F(PkunzipTest, EachArchiveGetsItsVerdict) {
  const ArchiveCase cases[] = {
      {"sound", Sound(), Verdict::kSound},
      {"sound after a stub", Stub() + Sound(), Verdict::kSound},
      {"truncated to half", Sound().substr(0, Sound().size() / 2), Verdict::kDamaged},
      {"last byte missing", Sound().substr(0, Sound().size() - 1), Verdict::kDamaged},
      {"flipped byte in compressed data", Damaged(), Verdict::kDamaged},
      {"flipped byte after a stub", Stub() + Damaged(), Verdict::kDamaged},
      {"truncated after a stub", Stub() + Sound().substr(0, Sound().size() / 2), Verdict::kDamaged},
      {"not a ZIP", "CONTROL.DAT is not an archive\r\n", Verdict::kDamaged},
      {"empty", "", Verdict::kDamaged},
      {"a ZIP without members", std::string("PK\x05\x06", 4) + std::string(18, '\0'), Verdict::kDamaged},
      {"password-protected", Encrypted(), Verdict::kNone},
      {"password-protected after a stub", Stub() + Encrypted(), Verdict::kNone},
      {"one member encrypted", WithOddFirstMember(Members(), true), Verdict::kNone},
      {"one member encrypted, after a stub", Stub() + WithOddFirstMember(Members(), true), Verdict::kNone},
      {"one member in an unknown method", WithOddFirstMember(Members(), false), Verdict::kNone},
      {"one member in an unknown method, after a stub", Stub() + WithOddFirstMember(Members(), false), Verdict::kNone},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(EndedAs(TestArchive({"/t", dir_.Write("PACKET.QWK", c.bytes)}), c.verdict));
  }
}

// unzip's statuses and reports as the adapter reads them, from an unzip that
// answers as told: which are verdicts, and that the report, of any length,
// reaches standard output as unzip wrote it.
TEST_F(PkunzipTest, UnzipStatusesAreVerdictsOnlyWhenTheyJudgeThePacket) {
  std::string many_members;
  for (int i = 0; i < 20000; ++i) many_members += "    testing: " + std::to_string(i) + ".NDX               OK\n";
  const std::string skipped = "   skipping: MESSAGES.DAT            incorrect password\n";
  struct Case {
    const char* what;
    int status;
    std::string report;
    Verdict verdict;
  };
  const Case cases[] = {
      {"all tested", 0, "    testing: MESSAGES.DAT            OK\n", Verdict::kSound},
      {"a warning, all tested", 1,
       "warning [/dev/fd/3]:  1000 extra bytes at beginning or within zipfile\n  (attempting to process anyway)\n"
       "    testing: MESSAGES.DAT            OK\n",
       Verdict::kSound},
      {"a warning, the last line unfinished", 1, "    testing: MESSAGES.DAT            OK", Verdict::kSound},
      {"thousands of members", 1, many_members, Verdict::kSound},
      {"a member skipped", 1, skipped + "    testing: CONTROL.DAT             OK\n", Verdict::kNone},
      {"a member skipped after thousands", 1, many_members + skipped, Verdict::kNone},
      {"nothing in the archive", 1, "warning [/dev/fd/3]:  zipfile is empty\n", Verdict::kDamaged},
      {"a member damaged", 2, "  error:  invalid compressed data to inflate MESSAGES.DAT\n", Verdict::kDamaged},
      {"a broken archive", 3, "", Verdict::kDamaged},
      {"no ZIP in the file", 9, "  End-of-central-directory signature not found.\n", Verdict::kDamaged},
      {"ends too soon", 51, "", Verdict::kDamaged},
      {"out of memory", 6, "", Verdict::kNone},
      {"stopped by a signal", 80, "", Verdict::kNone},
      {"every member in a method it cannot read", 81, "", Verdict::kNone},
      {"every member encrypted", 82, "", Verdict::kNone},
      {"a status it does not have", 77, "", Verdict::kNone},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bin = "bin" + std::to_string(n++);
    const std::string report = dir_.Write(bin + "/report", c.report);
    const std::string fake = dir_.Write(bin + "/unzip", "#!/bin/sh\ncase $1 in -Z) exit 0 ;; esac\ncat '" + report +
                                                            "'\nexit " + std::to_string(c.status) + "\n");
    fs::permissions(fake, fs::perms::owner_all);
    const PlainRun run =
        TestArchive({"/t", dir_.Write("PACKET.QWK", Sound())}, {"PATH=" + dir_.Join(bin) + ":/usr/bin:/bin"});
    EXPECT_TRUE(EndedAs(run, c.verdict));
    if (c.verdict == Verdict::kDamaged) {
      EXPECT_EQ(run.status.code, c.status);
    }
    EXPECT_EQ(run.out, c.report.empty() || c.report.back() == '\n' ? c.report : c.report + "\n");
  }
}

// Packets as different doors and packers make them: Info-ZIP at each level, and
// the forms other packers write (stored or deflated entries, data descriptors,
// zero dates, made by MS-DOS or by Unix without file-type bits). Each passes
// sound and fails with one byte of member data changed or its tail cut off.
TEST_F(PkunzipTest, PacketsOfEveryFormPassAndFailWhenDamaged) {
  QwkPacket five_conferences("RIVERBBS", 5, 40, 7);
  five_conferences.personal_index = true;
  QwkPacket with_screen("NITEOWL", 1, 3, 3);
  with_screen.extra = {{"WELCOME.ANS", "\x1b[2J\x1b[1;33mWelcome, caller!\x1b[0m\r\n"}};
  QwkPacket with_headers("VISION", 2, 6, 11);
  with_headers.personal_index = true;
  with_headers.extra = {{"HEADERS.DAT", "[129]\r\nUtf8: no\r\nSubject: Conference news\r\n"}};
  const QwkPacket classic("STARBASE", 3, 25, 2);
  QwkPacket bare("LONE", 1, 1, 5);
  bare.door_id = false;
  const ZipForm go_like{ZipMethod::kDeflated, MadeBy::kMsDos, true, true};
  struct Form {
    const char* what;
    std::string bytes;
  };
  const Form forms[] = {
      {"Info-ZIP -0, five conferences", ZipWithInfoZip(QwkMembers(five_conferences), {"-0"})},
      {"Info-ZIP -1, five conferences", ZipWithInfoZip(QwkMembers(five_conferences), {"-1"})},
      {"Info-ZIP -9, five conferences", ZipWithInfoZip(QwkMembers(five_conferences), {"-9"})},
      {"Info-ZIP, one message, no DOOR.ID", ZipWithInfoZip(QwkMembers(bare), {})},
      {"stored, made by MS-DOS", BuildZip(QwkMembers(classic), {ZipMethod::kStored, MadeBy::kMsDos})},
      {"deflated, Unix without file type",
       BuildZip(QwkMembers(with_screen), {ZipMethod::kDeflated, MadeBy::kUnixWithoutFileType})},
      {"deflated, data descriptors, zero dates", BuildZip(QwkMembers(with_headers), go_like)},
      {"stored, data descriptors", BuildZip(QwkMembers(classic), {ZipMethod::kStored, MadeBy::kMsDos, true})},
      {"reply packet", BuildZip(ReplyMembers("VISION", 3, 4), go_like)},
      {"reply packet shorter than a block", BuildZip({{"VISION.MSG", "VISIO"}}, go_like)},
  };
  for (const Form& c : forms) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    EXPECT_TRUE(Judged(TestArchive({"/t", dir_.Write("PACKET.QWK", c.bytes)}), true));
    EXPECT_TRUE(Judged(TestArchive({"/t", dir_.Write("PACKET.QWK", DamageMemberData(c.bytes))}), false));
    EXPECT_TRUE(
        Judged(TestArchive({"/t", dir_.Write("PACKET.QWK", c.bytes.substr(0, c.bytes.size() * 2 / 3))}), false));
  }
}

// unzip reads the archive name as a pattern; each file must be judged on its own
// bytes, whether named by a path or bare in the current folder.
TEST_F(PkunzipTest, WildcardNamesTestExactlyTheGivenFile) {
  struct Case {
    const char* tested;
    const char* sibling;
    bool tested_sound;
  };
  const Case cases[] = {
      {"wild*.qwk", "wildX.qwk", true},  {"wild*.qwk", "wildX.qwk", false}, {"wild?.qwk", "wildY.qwk", true},
      {"wild?.qwk", "wildY.qwk", false}, {"set[ab].qwk", "seta.qwk", true}, {"set[ab].qwk", "seta.qwk", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tested) + (c.tested_sound ? " sound" : " damaged") + " beside " + c.sibling);
    std::string folder = "case" + std::to_string(n++);
    std::string tested = dir_.Write(folder + "/" + c.tested, c.tested_sound ? Sound() : Damaged());
    dir_.Write(folder + "/" + c.sibling, c.tested_sound ? Damaged() : Sound());

    EXPECT_TRUE(Judged(TestArchive({"/t", tested}), c.tested_sound));
    EXPECT_TRUE(Judged(TestArchive({"/t", c.tested}, {}, dir_.Join(folder)), c.tested_sound));
  }
}

TEST_F(PkunzipTest, NamesWithLeadingDashAreFilesNotOptions) {
  struct Case {
    const char* name;
    bool sound;
  };
  const Case cases[] = {{"-t.qwk", true}, {"-x.qwk", false}, {"-P.qwk", false}, {"--", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write(c.name, c.sound ? Sound() : Damaged());
    EXPECT_TRUE(Judged(TestArchive({"/t", c.name}, {}, dir_.path()), c.sound));
  }
}

// unzip takes default options from its environment; "-h" there would make it
// print its help and exit 0 instead of testing anything.
TEST_F(PkunzipTest, UnzipEnvironmentOptionsAreIgnored) {
  std::string damaged = dir_.Write("DAMAGED.QWK", Damaged());
  std::string encrypted = dir_.Write("SECRET.QWK", Encrypted());
  for (const char* env : {"UNZIP=-h", "UNZIPOPT=-h"}) {
    SCOPED_TRACE(env);
    EXPECT_TRUE(EndedAs(TestArchive({"/t", damaged}, {env}), Verdict::kDamaged));
    EXPECT_TRUE(EndedAs(TestArchive({"/t", encrypted}, {env}), Verdict::kNone));
  }
}

// Mervanik names only regular files it listed: anything else at the name now,
// or nothing, is not that packet, and is not judged. Nothing blocks on a FIFO.
TEST_F(PkunzipTest, AnythingButARegularFileIsNotJudged) {
  std::string fifo = dir_.Join("PIPE.QWK");
  ASSERT_EQ(RunHelper({"mkfifo", fifo}), 0);
  std::string folder = dir_.MakeDir("FOLDER.QWK");
  fs::create_symlink(fifo, dir_.Join("LINK.QWK"));
  fs::create_symlink(dir_.Join("GONE.QWK"), dir_.Join("DANGLING.QWK"));
  const std::string file = dir_.Write("FILE", Sound());
  for (const std::string& path :
       {fifo, folder, dir_.Join("LINK.QWK"), dir_.Join("MISSING.QWK"), dir_.Join("DANGLING.QWK"), file + "/PACKET.QWK",
        std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const PlainRun run = TestArchive({"/t", path});
    EXPECT_TRUE(EndedAs(run, Verdict::kNone));
    EXPECT_NE(run.err.find("not tested"), std::string::npos) << run.err;
  }
}

// Another user's packet in a shared folder, which this user may not read, is
// not judged; a readable one beside it is. Root reads every file, so the
// adapter runs as nobody.
TEST_F(PkunzipTest, APacketThatCannotBeOpenedIsNotJudged) {
  const std::optional<UserIds> nobody = platform::testing::Nobody();
  if (!nobody) GTEST_SKIP() << "needs root and a user nobody";
  chmod(dir_.path().c_str(), 0755);
  const std::string closed = dir_.Write("CLOSED.QWK", Sound());
  chmod(closed.c_str(), 0600);
  const std::string open = dir_.Write("OPEN.QWK", Sound());
  chmod(open.c_str(), 0644);
  const std::string adapter = platform::testing::CopyForAnyUser(kAdapter, dir_.path());

  Launch launch{adapter, {"/t", closed}, {}, dir_.path()};
  launch.user = nobody;
  const PlainRun run = RunWithoutTerminal(launch);
  EXPECT_TRUE(EndedAs(run, Verdict::kNone));
  EXPECT_EQ(run.err, "pkunzip: " + closed + ": cannot be opened; not tested\n");

  launch.args = {"/t", open};
  EXPECT_TRUE(EndedAs(RunWithoutTerminal(launch), Verdict::kSound));
}

TEST_F(PkunzipTest, UsageErrorsExitNonZero) {
  std::string packet = dir_.Write("GOOD.QWK", Sound());
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/t"}, {packet}, {"/x", packet}, {"/t", packet, packet}, {"/t", ""}, {"-P", "x", packet},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    PlainRun run = TestArchive(arguments);
    EXPECT_TRUE(Judged(run, false));
    EXPECT_NE(run.err.find("usage"), std::string::npos) << run.err;
  }
}

// unzip asks for a password on the terminal itself, not on standard input.
TEST_F(PkunzipTest, WithATerminalAnEncryptedPacketIsNotJudgedWithoutAPrompt) {
  const ArchiveCase cases[] = {
      {"sound", Sound(), Verdict::kSound},
      {"password-protected", Encrypted(), Verdict::kNone},
      {"damaged", Damaged(), Verdict::kDamaged},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session(Launch{kAdapter, {"/t", dir_.Write("PACKET.QWK", c.bytes)}, {}, ""});
    ASSERT_TRUE(session.WaitForExit()) << "still running at the timeout; the screen:\n" << session.ScreenText();
    EXPECT_TRUE(EndedAs(session.Status(), c.verdict, session.ScreenText()));
    EXPECT_EQ(session.ScreenText().find("password"), std::string::npos) << session.ScreenText();
  }
}

// With unzip missing the adapter gives no verdict: it ends by a signal, which the
// command runner reports as a tester that did not run.
TEST_F(PkunzipTest, WithoutUnzipNoVerdictIsGiven) {
  std::string packet = dir_.Write("PACKET.QWK", Damaged());
  std::string no_programs = dir_.MakeDir("no-programs");
  EXPECT_TRUE(EndedAs(TestArchive({"/t", packet}, {"PATH=" + no_programs}), Verdict::kNone));
}

}  // namespace
