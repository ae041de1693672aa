// scripts/format, which make format runs and make test runs with --check: it
// uses only the one clang-format version the house style was made with, lists
// what is not formatted, and without that version skips the check, saying so,
// except in CI. Run here over a fake clang-format in a copy of the script's
// folder, outside any git checkout.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/launch.h"
#include "support/plain_run.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::Launch;
using platform::testing::PlainRun;
using platform::testing::RunWithoutTerminal;
using testkit::ReadFile;
using testkit::TempDir;

class FormatScriptTest : public ::testing::Test {
 protected:
  FormatScriptTest() {
    fs::create_directories(dir_.Join("tree/scripts"));
    fs::create_directories(dir_.Join("bin"));
    fs::copy_file(MERVANIK_SOURCE_DIR "/scripts/format", dir_.Join("tree/scripts/format"));
    dir_.Write("tree/src/good.cpp", "formatted\n");
    dir_.Write("tree/src/bad.h", "UNFORMATTED\n");
    dir_.Write("tree/notes.txt", "UNFORMATTED\n");
    // The tools the script needs besides clang-format, and no git.
    for (const char* tool : {"dirname", "grep", "find", "sort", "sed"}) {
      fs::create_symlink(fs::path("/usr/bin") / tool, dir_.Join(std::string("bin/") + tool));
    }
  }

  // A clang-format of the given version: a file holding UNFORMATTED is not in
  // the style, and -i rewrites it.
  void FakeClangFormat(const std::string& name, const std::string& version) {
    const std::string path = dir_.Write("bin/" + name,
                                        "#!/bin/sh\n"
                                        "if [ \"$1\" = --version ]; then echo \"Debian clang-format version " +
                                            version +
                                            ".0.6\"; exit 0; fi\n"
                                            "if [ \"$1\" = -i ]; then shift 2; sed -i s/UNFORMATTED/formatted/ \"$@\"; "
                                            "exit 0; fi\n"
                                            "for last; do :; done\n"
                                            "! grep -q UNFORMATTED \"$last\"\n");
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
  }

  PlainRun Format(const std::vector<std::string>& args, bool ci = false) {
    // CI is set either way: the tests themselves may run in CI.
    std::vector<std::string> env = {"PATH=" + dir_.Join("bin"), ci ? "CI=true" : "CI="};
    return RunWithoutTerminal(Launch{"/bin/sh",
                                     [&] {
                                       std::vector<std::string> words = {dir_.Join("tree/scripts/format")};
                                       words.insert(words.end(), args.begin(), args.end());
                                       return words;
                                     }(),
                                     env, ""});
  }

  TempDir dir_;
};

TEST_F(FormatScriptTest, CheckListsWhatIsNotFormattedAndFormatMendsIt) {
  FakeClangFormat("clang-format", "14");
  const PlainRun check = Format({"--check"});
  EXPECT_TRUE(check.status.ExitedWith(1)) << check.status.ToString();
  EXPECT_EQ(check.err, "format: not in the house style (make format rewrites them):\n  src/bad.h\n");
  EXPECT_EQ(ReadFile(dir_.Join("tree/src/bad.h")), "UNFORMATTED\n");

  const PlainRun format = Format({});
  EXPECT_TRUE(format.status.ExitedWith(0)) << format.status.ToString() << format.err;
  EXPECT_EQ(ReadFile(dir_.Join("tree/src/bad.h")), "formatted\n");
  EXPECT_EQ(ReadFile(dir_.Join("tree/notes.txt")), "UNFORMATTED\n");
  const PlainRun again = Format({"--check"});
  EXPECT_TRUE(again.status.ExitedWith(0)) << again.status.ToString() << again.err;
}

TEST_F(FormatScriptTest, OnlyThePinnedVersionChecks) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> tools;  // name, version
    bool ci;
    int status;
    std::string err;
  };
  const std::string skipped = "format: clang-format 14 is not installed; formatting not checked\n";
  const std::string missing = "format: clang-format 14 is not installed\n";
  const std::string listed = "format: not in the house style (make format rewrites them):\n  src/bad.h\n";
  const std::vector<Case> cases = {
      {"none", {}, false, 0, skipped},
      {"none, in CI", {}, true, 1, missing},
      {"another version", {{"clang-format", "16"}}, false, 0, skipped},
      {"another version, in CI", {{"clang-format", "16"}}, true, 1, missing},
      {"the pinned one beside another", {{"clang-format", "16"}, {"clang-format-14", "14"}}, false, 1, listed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir_.Join("bin/clang-format"));
    fs::remove(dir_.Join("bin/clang-format-14"));
    for (const auto& [name, version] : c.tools) FakeClangFormat(name, version);
    const PlainRun run = Format({"--check"}, c.ci);
    EXPECT_TRUE(run.status.ExitedWith(c.status)) << run.status.ToString();
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
