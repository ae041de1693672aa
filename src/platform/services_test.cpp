#include "platform/services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/testing/fake_directory_search.h"
#include "platform/testing/fake_dos_services.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/recording_console.h"
#include "platform/testing/scripted_runner.h"

namespace platform {
namespace {

// What a scope installs is in force until it ends; an inner scope replaces
// only what it names, and the outer scope's services come back after it.
TEST(ScopedServicesTest, InstalledServicesAreInForceForTheirScope) {
  testing::FakeDosServices dos;
  testing::FakeDirectorySearch search;
  testing::RecordingConsole console;
  testing::FixedClock clock(testing::Moment{{2026, 1, 2}, {3, 4, 5}});
  testing::FixedClock other_clock(testing::Moment{{2027, 1, 2}, {3, 4, 5}});
  testing::ScriptedRunner runner;
  {
    const ScopedServices outer(
        {.dos = &dos, .directory = &search, .console = &console, .clock = &clock, .runner = &runner});
    EXPECT_EQ(&TheDos(), &dos);
    EXPECT_EQ(&TheDirectorySearch(), &search);
    EXPECT_EQ(&TheConsole(), &console);
    EXPECT_EQ(&TheClock(), &clock);
    EXPECT_EQ(&TheRunner(), &runner);
    {
      const ScopedServices inner({.clock = &other_clock});
      EXPECT_EQ(&TheClock(), &other_clock);
      EXPECT_EQ(&TheDos(), &dos);
    }
    EXPECT_EQ(&TheClock(), &clock);
  }
  const Services& left = InstalledServices();
  EXPECT_EQ(left.dos, nullptr);
  EXPECT_EQ(left.directory, nullptr);
  EXPECT_EQ(left.console, nullptr);
  EXPECT_EQ(left.clock, nullptr);
  EXPECT_EQ(left.runner, nullptr);
}

// In a test build no service falls back to the host's own: a test that
// forgot its fake would reach the real terminal, files or programs.
TEST(ServicesDeathTest, UninstalledServiceEndsATestBuildNamingIt) {
  const struct {
    const char* service;
    std::function<void()> ask;
  } cases[] = {
      {"DOS services", [] { TheDos(); }},      {"directory search", [] { TheDirectorySearch(); }},
      {"console", [] { TheConsole(); }},       {"clock", [] { TheClock(); }},
      {"command runner", [] { TheRunner(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    EXPECT_DEATH(c.ask(), "mervanik: no " + std::string(c.service) + " installed");
  }
  // One installed service does not stand in for another.
  testing::RecordingConsole console;
  const ScopedServices only_console({.console = &console});
  EXPECT_DEATH(TheClock(), "no clock installed");
}

}  // namespace
}  // namespace platform
