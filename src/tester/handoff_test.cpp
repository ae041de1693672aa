#include "tester/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tester/testing/zip_builder.h"

namespace tester {
namespace {

namespace fs = std::filesystem;
namespace t = tester::testing;

// An environment variable set for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("handoff-" + std::to_string(getpid()));
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "tmp");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A tester first on PATH that notes its pid and then takes 30 s.
  void FakeTester(const std::string& program, const std::string& before_sleep) {
    const fs::path tester = dir_ / "bin" / program;
    std::ofstream(tester) << "#!/bin/sh\n" << before_sleep << "\necho $$ > \"" << PidFile().string()
                          << "\"\nexec sleep 30\n";
    fs::permissions(tester, fs::perms::owner_all);
  }
  fs::path PidFile() const { return dir_ / "unzip.pid"; }

  fs::path dir_;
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
    const EnvGuard path("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    const EnvGuard tmpdir("TMPDIR", (dir_ / "tmp").string());
    const int fd = open(packet.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto started = std::chrono::steady_clock::now();
    const std::optional<Verdict> verdict =
        JudgeOutside(c.tester, fd, "not judged", [this] { return !ReadAll(PidFile()).empty(); });
    const auto took = std::chrono::steady_clock::now() - started;
    close(fd);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->outcome, Outcome::kCancelled);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the private copy stays behind";
    const std::string pid = ReadAll(PidFile());
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(kill(std::stoi(pid), 0) == -1 && errno == ESRCH) << "the tester still runs";
  }
}

}  // namespace
}  // namespace tester
