// The archive tester adapter, tools/pkunzip, run as Mervanik runs it (through
// the command runner) and under a pseudo-terminal. Every run is bounded, so a
// tester that waits for a password or blocks on a FIFO fails instead of hanging.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/command_runner.h"
#include "platform/services.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::Command;
using platform::testing::CurrentDirGuard;
using platform::testing::ReadFile;
using platform::testing::TempDir;

const std::string kAdapter = MERVANIK_TOOLS_DIR "/pkunzip";
constexpr int kBoundSeconds = 60;
constexpr int kTimedOut = 124;  // `timeout`'s status when the bound was hit

struct Outcome {
  int status = -1;
  bool ran = false;
  bool finished() const { return ran && status != kTimedOut; }
};

// Runs a command through the POSIX runner, standard output to the null device,
// ended after kBoundSeconds.
Outcome RunBounded(const std::vector<std::string>& words) {
  Command command{{"timeout", "-k", "5", std::to_string(kBoundSeconds)}, true};
  command.words.insert(command.words.end(), words.begin(), words.end());
  platform::CommandRunner& runner = platform::PosixRunner();
  runner.Run(command);
  return {runner.ErrLevel(), runner.Ran()};
}

Outcome TestArchive(const std::vector<std::string>& arguments, const std::vector<std::string>& env = {}) {
  std::vector<std::string> words{"env"};
  words.insert(words.end(), env.begin(), env.end());
  words.push_back(kAdapter);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunBounded(words);
}

void MakeZip(const std::string& archive, const std::vector<std::string>& zip_options,
             const std::string& folder) {
  CurrentDirGuard in(folder);
  std::vector<std::string> words{"zip", "-q", "-X"};
  words.insert(words.end(), zip_options.begin(), zip_options.end());
  words.insert(words.end(), {archive, "CONTROL.DAT", "MESSAGES.DAT"});
  Outcome zipped = RunBounded(words);
  ASSERT_TRUE(zipped.finished());
  ASSERT_EQ(zipped.status, 0) << "zip could not make " << archive;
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
    Outcome outcome = TestArchive({"/t", entry.path().string()});
    EXPECT_TRUE(outcome.finished()) << entry.path();
    EXPECT_EQ(outcome.status, 0) << entry.path();
    ++tested;
  }
  EXPECT_GE(tested, 5);
}

TEST_F(PkunzipTest, OnlyASoundArchivePasses) {
  struct Case {
    const char* what;
    std::string bytes;
    bool sound;
  };
  const Case cases[] = {
      {"sound", Sound(), true},
      {"truncated to half", Sound().substr(0, Sound().size() / 2), false},
      {"last byte missing", Sound().substr(0, Sound().size() - 1), false},
      {"flipped byte in compressed data", Damaged(), false},
      {"not a ZIP", "CONTROL.DAT is not an archive\r\n", false},
      {"empty", "", false},
      {"password-protected", Encrypted(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcome = TestArchive({"/t", dir_.Write("PACKET.QWK", c.bytes)});
    ASSERT_TRUE(outcome.finished()) << "the tester did not end on its own";
    if (c.sound) {
      EXPECT_EQ(outcome.status, 0);
    } else {
      EXPECT_NE(outcome.status, 0);
    }
  }
}

// unzip reads the archive name as a pattern; each file must be judged on its own bytes.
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

    Outcome by_path = TestArchive({"/t", tested});
    ASSERT_TRUE(by_path.finished());
    EXPECT_EQ(by_path.status == 0, c.tested_sound);

    CurrentDirGuard in(dir_.Join(folder));
    Outcome by_name = TestArchive({"/t", c.tested});
    ASSERT_TRUE(by_name.finished());
    EXPECT_EQ(by_name.status == 0, c.tested_sound);
  }
}

TEST_F(PkunzipTest, NamesWithLeadingDashAreFilesNotOptions) {
  struct Case {
    const char* name;
    bool sound;
  };
  const Case cases[] = {{"-t.qwk", true}, {"-x.qwk", false}, {"-P.qwk", false}, {"--", true}};
  CurrentDirGuard in(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write(c.name, c.sound ? Sound() : Damaged());
    Outcome outcome = TestArchive({"/t", c.name});
    ASSERT_TRUE(outcome.finished());
    EXPECT_EQ(outcome.status == 0, c.sound);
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
      Outcome outcome = TestArchive({"/t", packet}, {env});
      ASSERT_TRUE(outcome.finished());
      EXPECT_NE(outcome.status, 0);
    }
  }
}

TEST_F(PkunzipTest, AnythingButARegularFileFailsAtOnce) {
  std::string fifo = dir_.Join("PIPE.QWK");
  ASSERT_EQ(RunBounded({"mkfifo", fifo}).status, 0);
  std::string folder = dir_.MakeDir("FOLDER.QWK");
  fs::create_symlink(fifo, dir_.Join("LINK.QWK"));
  for (const std::string& path : {fifo, folder, dir_.Join("LINK.QWK"), dir_.Join("MISSING.QWK"),
                                  std::string("/dev/null"), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    Outcome outcome = TestArchive({"/t", path});
    ASSERT_TRUE(outcome.finished()) << "the tester blocked";
    EXPECT_NE(outcome.status, 0);
  }
}

TEST_F(PkunzipTest, UsageErrorsExitNonZero) {
  std::string packet = dir_.Write("GOOD.QWK", Sound());
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/t"}, {packet}, {"/x", packet}, {"/t", packet, packet}, {"/t", ""}, {"-P", "x", packet},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    Outcome outcome = TestArchive(arguments);
    ASSERT_TRUE(outcome.finished());
    EXPECT_NE(outcome.status, 0);
  }
}

// A program (found along PATH) run on a fresh pseudo-terminal, its controlling terminal, and
// killed with its process group when it has not ended within the bound.
struct PtyRun {
  bool finished = false;
  bool signaled = false;
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string output;
};

PtyRun RunUnderPty(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  std::vector<std::string> copies = argv;
  for (std::string& word : copies) args.push_back(word.data());
  args.push_back(nullptr);

  PtyRun run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kBoundSeconds);
  bool open = true;
  int status = 0;
  while (true) {
    if (open) {
      pollfd ready{master, POLLIN, 0};
      if (poll(&ready, 1, 50) > 0) {
        char buffer[512];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
          run.output.append(buffer, static_cast<size_t>(got));
        } else {
          open = false;  // EIO once the terminal's last user has gone
        }
      }
    } else {
      poll(nullptr, 0, 50);
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pollfd ready{master, POLLIN, 0};
      char buffer[512];
      ssize_t got = 0;
      while (open && poll(&ready, 1, 0) > 0 && (got = read(master, buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<size_t>(got));
      }
      run.finished = true;
      run.signaled = WIFSIGNALED(status);
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  close(master);
  return run;
}

TEST_F(PkunzipTest, WithATerminalAnEncryptedPacketFailsWithoutAPrompt) {
  struct Case {
    const char* what;
    std::string bytes;
    bool sound;
  };
  const Case cases[] = {
      {"sound", Sound(), true},
      {"password-protected", Encrypted(), false},
      {"damaged", Damaged(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyRun run = RunUnderPty({kAdapter, "/t", dir_.Write("PACKET.QWK", c.bytes)});
    ASSERT_TRUE(run.finished) << "still running at the bound; it printed: " << run.output;
    EXPECT_EQ(run.status == 0, c.sound) << run.output;
    EXPECT_EQ(run.output.find("password:"), std::string::npos) << run.output;
  }
}

// With unzip missing the adapter gives no verdict: it ends by a signal, which the
// command runner reports as a tester that did not run.
TEST_F(PkunzipTest, WithoutUnzipNoVerdictIsGiven) {
  std::string packet = dir_.Write("PACKET.QWK", Damaged());
  std::string no_programs = dir_.MakeDir("no-programs");
  PtyRun run = RunUnderPty({"env", "PATH=" + no_programs, kAdapter, "/t", packet});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_TRUE(run.signaled) << "status " << run.status << ": " << run.output;
}

}  // namespace
