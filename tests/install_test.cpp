// The install rules and scripts/uninstall, which make install and make
// uninstall run, here over this build: the install puts the program, its man
// page, its docs and the examples under PREFIX, each example unit naming the
// program there; the uninstall removes exactly that, and in a staging root
// (DESTDIR) leaves nothing behind. One test, since each install writes into
// the build's own folder.

#include <algorithm>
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
using testkit::FileExists;
using testkit::ReadFile;
using testkit::TempDir;
namespace fs = std::filesystem;

// The program is built at the top of the build folder.
const std::string kBuild = fs::path(MERVANIK_BINARY).parent_path().string();

const std::vector<std::string> kProgramFiles = {
    "bin/mervanik",
    "share/man/man1/mervanik.1.gz",
    "share/doc/mervanik/copyright",
    "share/doc/mervanik/changelog.gz",
    "share/doc/mervanik/examples/mervanik.service",
    "share/doc/mervanik/examples/mervanik.timer",
    "share/doc/mervanik/examples/mervanik.logrotate",
    "share/doc/mervanik/examples/user/mervanik.service",
    "share/doc/mervanik/examples/user/mervanik.timer",
};

PlainRun Install(const std::string& prefix, const std::string& destdir, const std::string& component) {
  std::vector<std::string> args = {"cmake", "--install", kBuild, "--prefix", prefix};
  if (!component.empty()) args.insert(args.end(), {"--component", component});
  return RunWithoutTerminal(Launch{"/usr/bin/env", args, {"DESTDIR=" + destdir}, ""});
}

PlainRun Uninstall(const std::string& prefix, const std::string& destdir, const std::string& component) {
  return RunWithoutTerminal(
      Launch{MERVANIK_SOURCE_DIR "/scripts/uninstall", {kBuild, prefix, destdir, component}, {}, ""});
}

// Every file and folder below `root`, relative to it.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    entries.push_back(fs::relative(entry.path(), root).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(InstallTest, UninstallRemovesWhatTheInstallPutThere) {
  {
    SCOPED_TRACE("staged under DESTDIR, as make install DESTDIR=... PREFIX=/usr/local");
    TempDir stage;
    const PlainRun installed = Install("/usr/local", stage.path(), "");
    ASSERT_TRUE(installed.status.ExitedWith(0)) << installed.out << installed.err;
    for (const std::string& file : kProgramFiles) {
      EXPECT_TRUE(FileExists(stage.path() + "/usr/local/" + file)) << file;
    }
    for (const char* unit : {"mervanik.service", "user/mervanik.service"}) {
      const std::string text = ReadFile(stage.path() + "/usr/local/share/doc/mervanik/examples/" + unit);
      EXPECT_NE(text.find("\nExecStart=/usr/local/bin/mervanik "), std::string::npos) << unit << ":\n" << text;
    }
    EXPECT_NE(ReadFile(stage.path() + "/usr/local/share/doc/mervanik/copyright").find("License: Expat\n"),
              std::string::npos);
    const PlainRun uninstalled = Uninstall("/usr/local", stage.path(), "program");
    ASSERT_TRUE(uninstalled.status.ExitedWith(0)) << uninstalled.out << uninstalled.err;
    EXPECT_EQ(Tree(stage.path()), std::vector<std::string>{}) << uninstalled.out;
  }
  {
    // Without DESTDIR the folders shared with others stay, with what others put
    // there; only Mervanik's own folders go.
    SCOPED_TRACE("into PREFIX itself, beside other programs");
    TempDir root;
    const std::string prefix = root.Join("prefix");
    root.Write("prefix/bin/other", "another program");
    root.Write("prefix/share/doc/other/README", "another program's docs");
    ASSERT_TRUE(Install(prefix, "", "").status.ExitedWith(0));
    const PlainRun uninstalled = Uninstall(prefix, "", "program");
    ASSERT_TRUE(uninstalled.status.ExitedWith(0)) << uninstalled.out << uninstalled.err;
    EXPECT_EQ(Tree(prefix), (std::vector<std::string>{"bin", "bin/other", "share", "share/doc", "share/doc/other",
                                                      "share/doc/other/README", "share/man", "share/man/man1"}))
        << uninstalled.out;
  }
  {
    // A pkunzip that is not the adapter is another program's, and stays.
    SCOPED_TRACE("the tester adapter");
    TempDir stage;
    ASSERT_TRUE(Install("/usr/local", stage.path(), "tester").status.ExitedWith(0));
    const std::string adapter = stage.path() + "/usr/local/bin/pkunzip";
    EXPECT_EQ(ReadFile(adapter), ReadFile(MERVANIK_TOOLS_DIR "/pkunzip"));
    ASSERT_TRUE(Uninstall("/usr/local", stage.path(), "tester").status.ExitedWith(0));
    EXPECT_EQ(Tree(stage.path()), std::vector<std::string>{});
    const std::string other = stage.Write("usr/local/bin/pkunzip", "#!/bin/sh\nexit 0\n");
    const PlainRun kept = Uninstall("/usr/local", stage.path(), "tester");
    ASSERT_TRUE(kept.status.ExitedWith(0)) << kept.err;
    EXPECT_TRUE(FileExists(other)) << kept.out;
  }
}

}  // namespace
