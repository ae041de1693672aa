#include "platform/process_words.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

struct WordsCase {
  std::vector<const char*> words;  // argv[1] onwards
  std::string expected;
};

TEST(FirstArgumentTest, Table) {
  const WordsCase cases[] = {
      {{}, ""},
      {{"C:\\LOMBRAY"}, "C:\\LOMBRAY"},
      {{"C:\\LOMBRAY", "ignored"}, "C:\\LOMBRAY"},
      {{"//x", "C:\\LOMBRAY"}, "C:\\LOMBRAY"},
      {{"//", "//nosound", "dir/", "more"}, "dir/"},
      {{"//x"}, ""},
      {{"//", "//a", "//b"}, ""},
      // Only a leading "//" marks a word to drop; one slash or a later "//" does not.
      {{"/t"}, "/t"},
      {{"a//b"}, "a//b"},
      {{"///x", "y"}, "y"},
      // An empty word is a word: the first argument is then empty.
      {{"", "second"}, ""},
      {{"my dir\\"}, "my dir\\"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"mervanik"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    std::vector<const char*> with_null = argv;
    with_null.push_back(nullptr);
    EXPECT_EQ(FirstArgument(static_cast<int>(argv.size()), with_null.data()), c.expected)
        << "words: " << c.words.size();
  }
}

TEST(FirstArgumentTest, NoWordsAtAll) {
  EXPECT_EQ(FirstArgument(0, nullptr), "");
  const char* only_program[] = {"mervanik", nullptr};
  EXPECT_EQ(FirstArgument(1, only_program), "");
  // argc is what bounds the words, not the terminating null.
  const char* two[] = {"mervanik", "dir", "beyond"};
  EXPECT_EQ(FirstArgument(1, two), "");
}

}  // namespace
}  // namespace platform
