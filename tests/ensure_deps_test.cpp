// scripts/ensure-deps, which the Makefile runs before every build: it installs
// Debian packages only when asked to (make demo, make test) and only as root,
// naming them before apt-get runs; otherwise it names the missing ones with the
// apt-get line and fails. Run here over fake dpkg-query, id and apt-get.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/temp_dir.h"

namespace {

using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::TempDir;

const std::string kEnsureDeps = MERVANIK_SOURCE_DIR "/scripts/ensure-deps";

class EnsureDepsTest : public ::testing::Test {
 protected:
  EnsureDepsTest() {
    // Installed: the packages in $INSTALLED. apt-get only says what it was asked.
    Fake("dpkg-query",
         "for last; do :; done\n"
         "for p in $INSTALLED; do\n"
         "  if [ \"$p\" = \"$last\" ]; then echo 'install ok installed'; exit 0; fi\n"
         "done\n"
         "exit 1\n");
    Fake("id", "echo \"$FAKE_UID\"\n");
    Fake("apt-get", "echo \"apt-get $*\"\n");
  }

  void Fake(const std::string& name, const std::string& body) {
    const std::string path = dir_.Write("bin/" + name, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  }

  PlainRun EnsureDeps(const std::vector<std::string>& args, bool root) {
    return RunWithoutTerminal(
        Launch{kEnsureDeps,
               args,
               {"PATH=" + dir_.Join("bin"), "INSTALLED=cmake zip", std::string("FAKE_UID=") + (root ? "0" : "1000")},
               ""});
  }

  TempDir dir_;
};

TEST_F(EnsureDepsTest, InstallsOnlyWhenAskedAndRoot) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool root;
    int status;
    std::string out;
    std::string err;
  };
  const std::string missing = "Missing Debian packages: unzip lintian\nInstall them with:\n";
  const Case cases[] = {
      {"nothing missing", {"cmake", "zip"}, true, 0, "", ""},
      {"nothing missing, asked to install", {"--install", "cmake", "zip"}, true, 0, "", ""},
      {"not asked, as root",
       {"cmake", "unzip", "zip", "lintian"},
       true,
       1,
       "",
       missing + "  apt-get install unzip lintian\n"},
      {"not asked, as a user",
       {"cmake", "unzip", "zip", "lintian"},
       false,
       1,
       "",
       missing + "  sudo apt-get install unzip lintian\n"},
      {"asked, as a user",
       {"--install", "unzip", "cmake", "lintian"},
       false,
       1,
       "",
       missing + "  sudo apt-get install unzip lintian\n"},
      {"asked, as root",
       {"--install", "unzip", "cmake", "lintian"},
       true,
       0,
       "Installing Debian packages as root: unzip lintian\n"
       "apt-get update -qq\n"
       "apt-get install -y -qq --no-install-recommends unzip lintian\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PlainRun run = EnsureDeps(c.args, c.root);
    EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.ToString() << "; " << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// Of the Makefile's targets, only the newcomer's two commands ask for packages
// to be installed; every other one only checks.
TEST(MakefileTest, OnlyDemoAndTestInstallPackages) {
  struct Case {
    const char* target;
    bool installs;
  };
  const Case cases[] = {{"demo", true},     {"test", true}, {"build", false},          {"build-test", false},
                        {"install", false}, {"deb", false}, {"install-tester", false}, {"fuzz-build", false},
                        {"bench", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // make -n prints the commands without running them (those of nested makes too).
    const PlainRun run = RunWithoutTerminal(Launch{"/usr/bin/env",
                                                   {"make", "-n", "--no-print-directory", c.target},
                                                   {"MAKEFLAGS", "MAKELEVEL"},
                                                   MERVANIK_SOURCE_DIR});
    ASSERT_TRUE(run.status.ExitedWith(0)) << run.status.ToString() << "; " << run.err;
    EXPECT_NE(run.out.find("scripts/ensure-deps"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ensure-deps --install") != std::string::npos, c.installs) << run.out;
    EXPECT_EQ(run.out.find("apt-get"), std::string::npos) << run.out;
  }
}

}  // namespace
