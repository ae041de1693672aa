// The example systemd units in contrib/ load without a complaint from systemd's
// own checker: every key known to it, every value well formed, the timer's
// service found. The service's command is pointed at the built program, since
// the checker wants it to exist.

#include <string>

#include <gtest/gtest.h>

#include "platform/testing/temp_dir.h"
#include "support/launch.h"
#include "support/plain_run.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::ReadFile;
using platform::testing::RunWithoutTerminal;
using platform::testing::TempDir;

TEST(ContribUnitsTest, SystemdAcceptsTheServiceAndTimer) {
  if (!RunWithoutTerminal(Launch{"/usr/bin/env", {"systemd-analyze", "--version"}, {}, ""}).status.ExitedWith(0)) {
    GTEST_SKIP() << "systemd-analyze is not installed; the units cannot be checked here";
  }
  std::string service = ReadFile(MERVANIK_SOURCE_DIR "/contrib/mervanik.service");
  const std::string timer = ReadFile(MERVANIK_SOURCE_DIR "/contrib/mervanik.timer");
  ASSERT_FALSE(timer.empty());
  const std::string installed = "ExecStart=/usr/bin/mervanik ";
  const size_t at = service.find(installed);
  ASSERT_NE(at, std::string::npos) << service;
  service.replace(at, installed.size(), std::string("ExecStart=") + MERVANIK_BINARY + " ");

  TempDir dir;
  const PlainRun run = RunWithoutTerminal(
      Launch{"/usr/bin/env",
             {"systemd-analyze", "verify", "--man=no", dir.Write("mervanik.service", service),
              dir.Write("mervanik.timer", timer)},
             {},
             ""});
  EXPECT_TRUE(run.status.ExitedWith(0)) << run.status.ToString();
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
}

}  // namespace
