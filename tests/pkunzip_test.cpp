// The archive tester adapter, tools/pkunzip, run as Mervanik runs it (through
// the command runner) and under a pseudo-terminal. Every run is bounded, so a
// tester that waits for a password or blocks on a FIFO fails instead of hanging.

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "platform/services.h"
#include "platform/testing/temp_dir.h"
#include "support/launch.h"
#include "support/plain_run.h"
#include "support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::testing::CurrentDirGuard;
using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::PtySession;
using platform::testing::ReadFile;
using platform::testing::RunWithoutTerminal;
using platform::testing::TempDir;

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

// Helper programs (zip, mkfifo) found along PATH by the command runner, and
// ended by `timeout` if they hang.
int RunHelper(const std::vector<std::string>& words) {
  Command command{{"timeout", "-k", "5", "60"}, true};
  command.words.insert(command.words.end(), words.begin(), words.end());
  platform::CommandRunner& runner = platform::PosixRunner();
  runner.Run(command);
  return runner.Ran() ? runner.ErrLevel() : -1;
}

void MakeZip(const std::string& archive, const std::vector<std::string>& zip_options,
             const std::string& folder) {
  CurrentDirGuard in(folder);
  std::vector<std::string> words{"zip", "-q", "-X"};
  words.insert(words.end(), zip_options.begin(), zip_options.end());
  words.insert(words.end(), {archive, "CONTROL.DAT", "MESSAGES.DAT"});
  ASSERT_EQ(RunHelper(words), 0) << "zip could not make " << archive;
}

uint32_t Little(const std::string& bytes, size_t at, int width) {
  uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// The archive with one byte in the middle of its first entry's compressed data changed.
std::string FlipDataByte(std::string zip) {
  EXPECT_EQ(zip.substr(0, 4), std::string("PK\3\4", 4));
  uint32_t compressed = Little(zip, 18, 4);
  size_t data = 30 + Little(zip, 26, 2) + Little(zip, 28, 2);
  EXPECT_GT(compressed, 16u);
  zip[data + compressed / 2] = static_cast<char>(zip[data + compressed / 2] ^ 0x5A);
  return zip;
}

// One small packet, sound, and its damaged and encrypted relatives, made once.
class PkunzipTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new TempDir;
    std::string messages;
    for (int block = 0; block < 64; ++block) {
      std::string line = "Message " + std::to_string(block * 7919 % 1000) + " from node " +
                         std::to_string(block) + ": the packet travels well. ";
      line.resize(128, ' ');
      messages += line;
    }
    temp_->Write("content/CONTROL.DAT", "Demo BBS\r\nNowhere\r\n555-0100\r\nSysop\r\n");
    temp_->Write("content/MESSAGES.DAT", messages);
    MakeZip(temp_->Join("sound.qwk"), {}, temp_->Join("content"));
    MakeZip(temp_->Join("encrypted.qwk"), {"-P", "secret"}, temp_->Join("content"));
    sound_ = new std::string(ReadFile(temp_->Join("sound.qwk")));
    encrypted_ = new std::string(ReadFile(temp_->Join("encrypted.qwk")));
  }
  static void TearDownTestSuite() {
    delete sound_;
    delete encrypted_;
    delete temp_;
  }

  static const std::string& Sound() { return *sound_; }
  static std::string Damaged() { return FlipDataByte(*sound_); }
  static const std::string& Encrypted() { return *encrypted_; }

  TempDir dir_;

 private:
  static TempDir* temp_;
  static std::string* sound_;
  static std::string* encrypted_;
};

TempDir* PkunzipTest::temp_ = nullptr;
std::string* PkunzipTest::sound_ = nullptr;
std::string* PkunzipTest::encrypted_ = nullptr;

TEST_F(PkunzipTest, RealPacketsPass) {
  const fs::path folder = MERVANIK_SHARED_DIR "/fixtures/real-packets";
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
