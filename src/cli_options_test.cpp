#include "cli_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cli {
namespace {

enum class Expect { kRun, kHelp, kVersion };

struct CommandLineCase {
  std::vector<const char*> words;  // argv[1] onwards
  Expect expect;
};

TEST(DecideFromCommandLineTest, Table) {
  const CommandLineCase cases[] = {
      {{}, Expect::kRun},
      {{"--help"}, Expect::kHelp},
      {{"--version"}, Expect::kVersion},
      // A second word makes it a normal run, whatever it is.
      {{"--help", "x"}, Expect::kRun},
      {{"--version", "--help"}, Expect::kRun},
      {{"--help", "--help"}, Expect::kRun},
      {{"//quiet", "--help"}, Expect::kRun},
      {{"C:\\LOMBRAY", "--version"}, Expect::kRun},
      // Exactly the word: no case folding, no prefixes, no short forms.
      {{"--HELP"}, Expect::kRun},
      {{"--Version"}, Expect::kRun},
      {{"--help="}, Expect::kRun},
      {{"--helpx"}, Expect::kRun},
      {{"--hel"}, Expect::kRun},
      {{"-help"}, Expect::kRun},
      {{"-h"}, Expect::kRun},
      {{"-V"}, Expect::kRun},
      {{"help"}, Expect::kRun},
      {{" --help"}, Expect::kRun},
      {{"--help "}, Expect::kRun},
      {{"//help"}, Expect::kRun},
      {{""}, Expect::kRun},
      {{"C:\\LOMBRAY"}, Expect::kRun},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"mervanik"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::string shown;
    for (const char* w : c.words) shown += std::string("[") + w + "]";
    argv.push_back(nullptr);
    const Decision d = DecideFromCommandLine(static_cast<int>(argv.size()) - 1, argv.data());
    switch (c.expect) {
      case Expect::kRun:
        EXPECT_EQ(d.action, Action::kRun) << shown;
        EXPECT_EQ(d.text, "") << shown;
        break;
      case Expect::kHelp:
        EXPECT_EQ(d.action, Action::kPrintAndExit) << shown;
        EXPECT_EQ(d.text.rfind("usage: mervanik [CONFIG-DIR]\n", 0), 0u) << shown << d.text;
        break;
      case Expect::kVersion:
        EXPECT_EQ(d.action, Action::kPrintAndExit) << shown;
        EXPECT_EQ(d.text.rfind("mervanik " + Version() + "\n", 0), 0u) << shown << d.text;
        break;
    }
  }
}

TEST(DecideFromCommandLineTest, ArgcBoundsTheWordsAndNullsMeanARun) {
  const char* help_then_more[] = {"mervanik", "--help", "dir", nullptr};
  EXPECT_EQ(DecideFromCommandLine(3, help_then_more).action, Action::kRun);
  // argc, not the terminating null, says how many words there are.
  EXPECT_EQ(DecideFromCommandLine(2, help_then_more).action, Action::kPrintAndExit);
  const char* null_word[] = {"mervanik", nullptr};
  EXPECT_EQ(DecideFromCommandLine(2, null_word).action, Action::kRun);
  EXPECT_EQ(DecideFromCommandLine(2, nullptr).action, Action::kRun);
  EXPECT_EQ(DecideFromCommandLine(0, nullptr).action, Action::kRun);
}

TEST(DecideFromCommandLineTest, TextsAreWholeLines) {
  const char* help[] = {"mervanik", "--help", nullptr};
  const char* version[] = {"mervanik", "--version", nullptr};
  for (const Decision& d : {DecideFromCommandLine(2, help), DecideFromCommandLine(2, version)}) {
    ASSERT_FALSE(d.text.empty());
    EXPECT_EQ(d.text.back(), '\n');
    EXPECT_EQ(d.text.find('\r'), std::string::npos);
    EXPECT_EQ(d.text.find("\n\n\n"), std::string::npos);
  }
}

TEST(VersionTest, IsTheProjectVersion) {
  // The build hands the test the same project version it hands the program;
  // a hand-written version in the code would drift from it.
  EXPECT_EQ(Version(), MERVANIK_EXPECTED_VERSION);
}

}  // namespace
}  // namespace cli
