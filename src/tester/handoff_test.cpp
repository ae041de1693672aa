#include "tester/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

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
    dir_.MakeDir("bin");
    dir_.MakeDir("tmp");
  }

  // A tester first on PATH that notes its pid and then takes 30 s.
  void FakeTester(const std::string& program, const std::string& before_sleep) {
    const std::string tester = dir_.Write(
        "bin/" + program, "#!/bin/sh\n" + before_sleep + "\necho $$ > \"" + PidFile() + "\"\nexec sleep 30\n");
    fs::permissions(tester, fs::perms::owner_all);
  }
  std::string PidFile() const { return dir_.Join("unzip.pid"); }

  t::TempDir dir_;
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
  const std::string packet = dir_.Write("packet.qwk", t::BuildZip(t::SoundPacket(t::method::kDeflate64)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PidFile());
    FakeTester(c.program, c.before_sleep);
    const t::ScopedEnv env(t::ScopedEnv::Values{{"PATH", dir_.Join("bin") + ":/usr/bin:/bin"},
                                                {"TMPDIR", dir_.Join("tmp")}});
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
    EXPECT_TRUE(fs::is_empty(dir_.Join("tmp"))) << "the private copy stays behind";
    const std::string pid = t::ReadFile(PidFile());
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(kill(std::stoi(pid), 0) == -1 && errno == ESRCH) << "the tester still runs";
  }
}

}  // namespace
}  // namespace tester
