#include "platform/plain_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseRead();
    if (fds_[1] >= 0) close(fds_[1]);
  }
  int write_end() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  // Everything written so far (the write end is closed first).
  std::string ReadAll() {
    close(fds_[1]);
    fds_[1] = -1;
    std::string all;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(PlainConsoleTest, LinesArePlainTextAndCursorOperationsWriteNothing) {
  Pipe out;
  PlainConsole console(out.write_end());
  console.Clear();
  console.MoveTo(3, 7);
  console.HideCursor();
  console.ShowLine("Mervanik 1.0");
  console.ShowLine("");
  console.ShowLine("bad\x1b[31mname\x07.qwk");
  console.ShowCursor();
  EXPECT_EQ(out.ReadAll(), "Mervanik 1.0\n\nbad?[31mname?.qwk\n");
}

TEST(PlainConsoleTest, C1ControlsAreShownAsQuestionMarksForTheCharsetItWasGiven) {
  struct Case {
    Charset charset;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {Charset::kUtf8, "a\xc2\x9b" "2Jb \xc3\xa9", "a?2Jb \xc3\xa9\n"},
      {Charset::kSingleByte, "a\x9b" "2Jb \xe9", "a?2Jb \xe9\n"},
  };
  for (const Case& c : cases) {
    Pipe out;
    PlainConsole console(out.write_end(), c.charset);
    console.ShowLine(c.text);
    EXPECT_EQ(out.ReadAll(), c.line) << c.text;
  }
}

TEST(PlainConsoleTest, ClosedPipeNeitherKillsNorLeavesASignalBehind) {
  Pipe out;
  out.CloseRead();
  PlainConsole console(out.write_end());
  console.ShowLine("nobody reads this");  // default SIGPIPE would end the test binary here
  console.ShowLine("nor this");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(PlainConsoleTest, LineThatCannotBeWrittenIsDroppedNotKept) {
  // One descriptor number, first a full disk, then a pipe: the lost line must
  // not hang the console, nor come out later ahead of the next one.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PlainConsole console(fd);
  console.ShowLine("lost on a full disk");
  Pipe out;
  ASSERT_EQ(dup2(out.write_end(), fd), fd);
  console.ShowLine("next");
  close(fd);
  EXPECT_EQ(out.ReadAll(), "next\n");
}

}  // namespace
}  // namespace platform
