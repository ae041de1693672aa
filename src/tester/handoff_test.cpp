#include "tester/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"
#include "testkit/zip_writer.h"

namespace tester {
namespace {

namespace fs = std::filesystem;
namespace t = testkit;

class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { TearDownPacket(); }

  // A tester first on PATH that notes its pid and then takes 30 s.
  void FakeTester(const std::string& program, const std::string& before_sleep) {
    Script(program, before_sleep + "\necho $$ > \"" + PidFile().string() + "\"\nexec sleep 30\n");
  }
  void Script(const std::string& program, const std::string& body) {
    const fs::path tester = dir_ / "bin" / program;
    std::ofstream(tester) << "#!/bin/sh\n" << body;
    fs::permissions(tester, fs::perms::owner_all);
  }
  fs::path PidFile() const { return dir_ / "unzip.pid"; }

  // A packet file opened for the hand-off; closed with the fixture.
  int OpenPacket(const std::string& bytes) {
    const fs::path packet = dir_ / "packet.qwk";
    std::ofstream(packet, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    packet_fd_ = open(packet.c_str(), O_RDONLY | O_CLOEXEC);
    return packet_fd_;
  }
  void TearDownPacket() {
    if (packet_fd_ >= 0) close(packet_fd_);
    packet_fd_ = -1;
  }
  int packet_fd_ = -1;

  const t::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

// Cancelled while an outside tester runs, the hand-off ends it (SIGTERM;
// SIGKILL a few seconds later when it ignores that) and returns at once, and
// the private copy and its folder are gone. Until this, it waited for unzip's
// own end.
TEST_F(HandoffTest, CancelEndsTheTesterAndLeavesNoCopy) {
  struct Case {
    const char* what;
    Handoff tester;
    const char* program;
    const char* before_sleep;
  };
  const Case cases[] = {{"unzip ends on SIGTERM", Handoff::kUnzip, "unzip", ""},
                        {"unzip ignores SIGTERM", Handoff::kUnzip, "unzip", "trap '' TERM"},
                        {"arj ends on SIGTERM", Handoff::kArj, "arj", ""},
                        {"nomarch ignores SIGTERM", Handoff::kArc, "nomarch", "trap '' TERM"}};
  const fs::path packet = dir_ / "packet.qwk";
  const std::string bytes = t::BuildZip(t::SoundPacket(t::method::kDeflate64));
  std::ofstream(packet, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PidFile());
    FakeTester(c.program, c.before_sleep);
    const t::ScopedEnv path("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    const t::ScopedEnv tmpdir("TMPDIR", (dir_ / "tmp").string());
    const int fd = open(packet.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto started = std::chrono::steady_clock::now();
    const std::optional<Verdict> verdict =
        JudgeOutside(c.tester, fd, "not judged", [this] { return !t::ReadFile(PidFile()).empty(); });
    const auto took = std::chrono::steady_clock::now() - started;
    close(fd);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->outcome, Outcome::kCancelled);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the private copy stays behind";
    const std::string pid = t::ReadFile(PidFile());
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(kill(std::stoi(pid), 0) == -1 && errno == ESRCH) << "the tester still runs";
  }
}

// A tester that is not installed gives no verdict (the packet stays "cannot
// be tested here"), and the copy made for it is gone.
TEST_F(HandoffTest, TesterNotInstalledGivesNoVerdict) {
  const t::ScopedEnv path("PATH", (dir_ / "bin").string());
  const t::ScopedEnv tmpdir("TMPDIR", (dir_ / "tmp").string());
  const int fd = OpenPacket("any bytes");
  ASSERT_GE(fd, 0);
  for (const Handoff tester : {Handoff::kUnzip, Handoff::kArj, Handoff::kArc}) {
    SCOPED_TRACE(static_cast<int>(tester));
    EXPECT_FALSE(JudgeOutside(tester, fd, "not judged", {}).has_value());
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the private copy stays behind";
  }
}

// The tester reads a private copy of the open file under a plain fixed name,
// with no terminal on its input, in the C locale and without the variables it
// would take options from; its output and error are read line by line, the
// last line also without its newline.
TEST_F(HandoffTest, TesterGetsAPrivateCopyAndAPlainEnvironment) {
  const fs::path record = dir_ / "record";
  Script("arj",
         "{ printf '%s\\n' \"$@\"; /usr/bin/readlink /proc/self/fd/0; /usr/bin/env; } > '" + record.string() +
             "'\n/usr/bin/cat \"$5\" > '" + (dir_ / "copy").string() +
             "'\nprintf 'Testing CONTROL.DAT    OK\\n'\nprintf 'Testing MESSAGES.DAT   CRC error!' >&2\nexit 3\n");
  const t::ScopedEnv path("PATH", (dir_ / "bin").string());
  const t::ScopedEnv tmpdir("TMPDIR", (dir_ / "tmp").string());
  const t::ScopedEnv switches("ARJ_SW", "-jt1");
  const t::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  const t::ScopedEnv language("LANGUAGE", "de");
  const std::string bytes = "an ARJ packet, as far as this tester can tell";
  const int fd = OpenPacket(bytes);
  ASSERT_GE(fd, 0);

  const std::optional<Verdict> verdict = JudgeOutside(Handoff::kArj, fd, "not judged", {});
  ASSERT_TRUE(verdict.has_value());
  EXPECT_EQ(verdict->outcome, Outcome::kDamaged) << verdict->reason;
  EXPECT_EQ(verdict->exit_code, 2) << "the CRC error of MESSAGES.DAT was not read";
  EXPECT_EQ(t::ReadFile(dir_ / "copy"), bytes);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the private copy stays behind";

  std::istringstream lines(t::ReadFile(record));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) seen.push_back(line);
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
            (std::vector<std::string>{"t", "-+", "-y", "-i"}));
  EXPECT_EQ(fs::path(seen[4]).filename(), "packet.arj");
  EXPECT_EQ(fs::path(seen[4]).parent_path().parent_path(), dir_ / "tmp");
  EXPECT_EQ(seen[5], "/dev/null");
  const std::vector<std::string> environment(seen.begin() + 6, seen.end());
  const auto has = [&environment](const std::string& prefix) {
    return std::count_if(environment.begin(), environment.end(),
                         [&prefix](const std::string& entry) { return entry.starts_with(prefix); });
  };
  EXPECT_EQ(has("LC_ALL="), 1);
  EXPECT_EQ(has("LC_ALL=C"), 1);
  EXPECT_EQ(has("ARJ_SW="), 0);
  EXPECT_EQ(has("LANGUAGE="), 0);
  EXPECT_EQ(has("PATH="), 1);
}

// ARC and PAK go to nomarch, or to arc where nomarch is not installed.
TEST_F(HandoffTest, ArcStandsInForNomarch) {
  const std::string arc_body = "echo arc > '" + (dir_ / "used").string() +
                               "'\nprintf 'Testing file: CONTROL.DAT   okay\\nNo errors detected\\n'\n";
  const std::string nomarch_body =
      "echo nomarch > '" + (dir_ / "used").string() + "'\nprintf 'control.dat \\tok\\nmessages.dat\\tok\\n'\n";
  const t::ScopedEnv path("PATH", (dir_ / "bin").string());
  const t::ScopedEnv tmpdir("TMPDIR", (dir_ / "tmp").string());
  const int fd = OpenPacket("an ARC packet");
  ASSERT_GE(fd, 0);
  Script("arc", arc_body);
  for (const char* expected : {"arc", "nomarch"}) {
    SCOPED_TRACE(expected);
    if (std::string(expected) == "nomarch") Script("nomarch", nomarch_body);
    const std::optional<Verdict> verdict = JudgeOutside(Handoff::kArc, fd, "not judged", {});
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->outcome, Outcome::kSound) << verdict->reason;
    EXPECT_EQ(t::ReadFile(dir_ / "used"), std::string(expected) + "\n");
  }
}

}  // namespace
}  // namespace tester
