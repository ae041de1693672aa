// The archive tester adapter, tools/pkunzip, run as Mervanik runs it (through
// the command runner) and under a pseudo-terminal. Every run is bounded, so a
// tester that waits for a password or blocks on a FIFO fails instead of hanging.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "platform/services.h"
#include "platform/testing/temp_dir.h"
#include "support/launch.h"
#include "support/packet_maker.h"
#include "support/plain_run.h"
#include "support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::testing::BuildZip;
using platform::testing::DamageMemberData;
using platform::testing::Launch;
using platform::testing::MadeBy;
using platform::testing::Member;
using platform::testing::PlainRun;
using platform::testing::PtySession;
using platform::testing::QwkMembers;
using platform::testing::QwkPacket;
using platform::testing::ReplyMembers;
using platform::testing::RunWithoutTerminal;
using platform::testing::TempDir;
using platform::testing::ZipForm;
using platform::testing::ZipMethod;
using platform::testing::ZipWithInfoZip;

const std::string kAdapter = MERVANIK_TOOLS_DIR "/pkunzip";

// Runs the adapter as cron would: no terminal, standard input from /dev/null.
PlainRun TestArchive(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {},
                     const std::string& working_dir = "") {
  return RunWithoutTerminal(Launch{kAdapter, arguments, env, working_dir});
}

// The adapter ended by itself with status 0 (sound) or with a status of 1-255 (not sound).
::testing::AssertionResult Judged(const PlainRun& run, bool sound) {
  const bool exited = !run.status.timed_out && run.status.signal == 0;
  if (exited && (sound ? run.status.code == 0 : run.status.code > 0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << (sound ? "exit 0" : "a non-zero exit") << ", got "
                                       << run.status.ToString() << "; stderr: " << run.err;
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
    const std::vector<Member> members = QwkMembers(QwkPacket{});
    sound_ = new std::string(ZipWithInfoZip(members, {}));
    encrypted_ = new std::string(ZipWithInfoZip(members, {"-P", "secret"}));
  }
  static void TearDownTestSuite() {
    delete sound_;
    delete encrypted_;
  }

  static const std::string& Sound() { return *sound_; }
  static std::string Damaged() { return DamageMemberData(*sound_); }
  static const std::string& Encrypted() { return *encrypted_; }

  TempDir dir_;

 private:
  static std::string* sound_;
  static std::string* encrypted_;
};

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

// An archive's bytes and whether the adapter must pass it.
struct ArchiveCase {
  const char* what;
  std::string bytes;
  bool sound;
};

TEST_F(PkunzipTest, OnlyASoundArchivePasses) {
  const ArchiveCase cases[] = {
      {"sound", Sound(), true},
      {"truncated to half", Sound().substr(0, Sound().size() / 2), false},
      {"last byte missing", Sound().substr(0, Sound().size() - 1), false},
      {"flipped byte in compressed data", Damaged(), false},
      {"not a ZIP", "CONTROL.DAT is not an archive\r\n", false},
      {"empty", "", false},
      {"password-protected", Encrypted(), false},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(Judged(TestArchive({"/t", dir_.Write("PACKET.QWK", c.bytes)}), c.sound));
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
    EXPECT_TRUE(Judged(TestArchive({"/t", dir_.Write("PACKET.QWK", c.bytes.substr(0, c.bytes.size() * 2 / 3))}),
                       false));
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
      {"wild*.qwk", "wildX.qwk", true},  {"wild*.qwk", "wildX.qwk", false},
      {"wild?.qwk", "wildY.qwk", true},  {"wild?.qwk", "wildY.qwk", false},
      {"set[ab].qwk", "seta.qwk", true}, {"set[ab].qwk", "seta.qwk", false},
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
    for (const std::string& packet : {damaged, encrypted}) {
      SCOPED_TRACE(std::string(env) + " " + packet);
      EXPECT_TRUE(Judged(TestArchive({"/t", packet}, {env}), false));
    }
  }
}

TEST_F(PkunzipTest, AnythingButARegularFileFailsAtOnce) {
  std::string fifo = dir_.Join("PIPE.QWK");
  ASSERT_EQ(RunHelper({"mkfifo", fifo}), 0);
  std::string folder = dir_.MakeDir("FOLDER.QWK");
  fs::create_symlink(fifo, dir_.Join("LINK.QWK"));
  for (const std::string& path : {fifo, folder, dir_.Join("LINK.QWK"), dir_.Join("MISSING.QWK"),
                                  std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(Judged(TestArchive({"/t", path}), false));
  }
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
TEST_F(PkunzipTest, WithATerminalAnEncryptedPacketFailsWithoutAPrompt) {
  const ArchiveCase cases[] = {
      {"sound", Sound(), true},
      {"password-protected", Encrypted(), false},
      {"damaged", Damaged(), false},
  };
  for (const ArchiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session(Launch{kAdapter, {"/t", dir_.Write("PACKET.QWK", c.bytes)}, {}, ""});
    ASSERT_TRUE(session.WaitForExit()) << "still running at the timeout; the screen:\n" << session.ScreenText();
    const platform::testing::ExitStatus status = session.Status();
    EXPECT_EQ(status.signal, 0) << status.ToString();
    EXPECT_EQ(status.code == 0, c.sound) << status.ToString();
    EXPECT_EQ(session.ScreenText().find("password"), std::string::npos) << session.ScreenText();
  }
}

// With unzip missing the adapter gives no verdict: it ends by a signal, which the
// command runner reports as a tester that did not run.
TEST_F(PkunzipTest, WithoutUnzipNoVerdictIsGiven) {
  std::string packet = dir_.Write("PACKET.QWK", Damaged());
  std::string no_programs = dir_.MakeDir("no-programs");
  PlainRun run = TestArchive({"/t", packet}, {"PATH=" + no_programs});
  EXPECT_TRUE(run.status.KilledBy(SIGTERM)) << run.status.ToString() << "; stderr: " << run.err;
}

}  // namespace
