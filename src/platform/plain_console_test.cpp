#include "platform/plain_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/break_signals.h"

namespace platform {
namespace {

// Where the console's lines go: a pipe, a connected socket (a service
// manager's journal), or a file. Each is read back whole at the end.
enum class SinkKind { kPipe, kSocket, kFile };

const char* NameOf(SinkKind kind) {
  switch (kind) {
    case SinkKind::kPipe: return "pipe";
    case SinkKind::kSocket: return "socket";
    case SinkKind::kFile: return "file";
  }
  return "";
}

class Sink {
 public:
  explicit Sink(SinkKind kind = SinkKind::kPipe) : kind_(kind) {
    switch (kind) {
      case SinkKind::kPipe: EXPECT_EQ(pipe2(fds_, O_CLOEXEC), 0); break;
      case SinkKind::kSocket: EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0); break;
      case SinkKind::kFile:
        file_ = std::tmpfile();
        EXPECT_NE(file_, nullptr);
        fds_[1] = fileno(file_);
        break;
    }
  }
  ~Sink() {
    CloseRead();
    if (file_ != nullptr) {
      std::fclose(file_);
    } else if (fds_[1] >= 0) {
      close(fds_[1]);
    }
  }
  int write_end() const { return fds_[1]; }
  void CloseRead() {
    if (fds_[0] >= 0) close(fds_[0]);
    fds_[0] = -1;
  }
  // What has been written since the last look, without waiting (a socket).
  std::string Arrived() {
    std::string arrived;
    char buffer[256];
    ssize_t n;
    while ((n = recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0) arrived.append(buffer, static_cast<size_t>(n));
    return arrived;
  }
  // Everything written so far (the write end is closed first).
  std::string ReadAll() {
    std::string all;
    char buffer[256];
    ssize_t n;
    if (kind_ == SinkKind::kFile) {
      while ((n = pread(fds_[1], buffer, sizeof buffer, static_cast<off_t>(all.size()))) > 0) {
        all.append(buffer, static_cast<size_t>(n));
      }
      return all;
    }
    close(fds_[1]);
    fds_[1] = -1;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }

 private:
  SinkKind kind_;
  int fds_[2] = {-1, -1};
  FILE* file_ = nullptr;
};

// The same bytes whatever the lines go to.
TEST(PlainConsoleTest, LinesArePlainTextAndCursorOperationsWriteNothing) {
  for (const SinkKind kind : {SinkKind::kPipe, SinkKind::kSocket, SinkKind::kFile}) {
    Sink out(kind);
    PlainConsole console(out.write_end());
    console.Clear();
    console.MoveTo(3, 7);
    console.HideCursor();
    console.ShowLine("Mervanik 1.0");
    console.ShowLine("");
    console.ShowLine("bad\x1b[31mname\x07.qwk");
    console.ShowText(" failed,\x1b deleted");
    console.ShowCursor();
    console.ShowLine("last");
    console.HandBack();
    console.HandBack();
    EXPECT_EQ(out.ReadAll(), "Mervanik 1.0\n\nbad?[31mname?.qwk failed,? deleted\nlast\n") << NameOf(kind);
  }
}

// A packet's line reaches the reader as it starts, so that a watcher sees what
// is being tested; its verdict goes out with the line's end, one write a line.
TEST(PlainConsoleTest, LineGoesOutAtOnceAndItsVerdictWithItsEnd) {
  Sink out(SinkKind::kSocket);
  PlainConsole console(out.write_end());
  console.ShowLine("Processing A.QWK...");
  EXPECT_EQ(out.Arrived(), "Processing A.QWK...");
  console.ShowText(" OK");
  EXPECT_EQ(out.Arrived(), "");
  console.ShowLine("Processing B.QWK...");
  EXPECT_EQ(out.Arrived(), " OK\nProcessing B.QWK...");
  console.ShowText(" failed,");
  console.ShowText(" deleted");
  console.HandBack();
  EXPECT_EQ(out.Arrived(), " failed, deleted\n");
  console.ShowText(" after the end");
  console.HandBack();
  EXPECT_EQ(out.ReadAll(), "");
}

TEST(PlainConsoleTest, C1ControlsAreShownAsQuestionMarksForTheCharsetItWasGiven) {
  struct Case {
    Charset charset;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {Charset::kUtf8,
       "a\xc2\x9b"
       "2Jb \xc3\xa9",
       "a?2Jb \xc3\xa9\n"},
      {Charset::kSingleByte,
       "a\x9b"
       "2Jb \xe9",
       "a?2Jb \xe9\n"},
  };
  for (const Case& c : cases) {
    Sink out;
    PlainConsole console(out.write_end(), c.charset);
    console.ShowLine(c.text);
    console.HandBack();
    EXPECT_EQ(out.ReadAll(), c.line) << c.text;
  }
}

TEST(PlainConsoleTest, ReaderGoneFromAPipeOrSocketNeitherKillsNorLeavesASignalBehind) {
  for (const SinkKind kind : {SinkKind::kPipe, SinkKind::kSocket}) {
    Sink out(kind);
    out.CloseRead();
    PlainConsole console(out.write_end());
    console.ShowLine("nobody reads this");  // default SIGPIPE would end the test binary here
    console.ShowLine("nor this");
    console.ShowText(" nor this");
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << NameOf(kind);
  }
}

TEST(PlainConsoleTest, LineThatCannotBeWrittenIsDroppedNotKept) {
  // One descriptor number, first a full disk, then a pipe: the lost line must
  // not hang the console, nor come out later ahead of the next one.
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PlainConsole console(fd);
  console.ShowLine("lost on a full disk");
  Sink out;
  ASSERT_EQ(dup2(out.write_end(), fd), fd);
  console.ShowLine("next");
  console.HandBack();
  close(fd);
  EXPECT_EQ(out.ReadAll(), "next\n");
}

// A break signal is acted on at the console's next line, as on a terminal:
// the line (and the text after it on its row) stays whole on standard output,
// the break message follows on standard error, and the status is 1. Without a
// break nothing ends.
TEST(PlainConsoleTest, PendingBreakEndsTheRunAfterTheNextLine) {
  struct Case {
    const char* what;
    std::function<void(PlainConsole&)> before;  // before the break signal
    std::function<void(PlainConsole&)> after;   // then, with the break pending
    std::string out;
  };
  const Case cases[] = {
      {"a line", [](PlainConsole&) {}, [](PlainConsole& c) { c.ShowLine("Mervanik 1.0"); }, "Mervanik 1.0\n"},
      {"text after a line", [](PlainConsole& c) { c.ShowLine("Processing A.QWK..."); },
       [](PlainConsole& c) { c.ShowText(" not tested"); }, "Processing A.QWK... not tested\n"},
      {"the check between lines", [](PlainConsole& c) { c.ShowLine("Processing A.QWK..."); },
       [](PlainConsole& c) { c.CheckBreak(); }, "Processing A.QWK...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A break after the case's first steps, on a console writing to `fd`.
    const auto broken_on = [&c](int fd) {
      CatchBreakSignals();
      PlainConsole console(fd);
      RunningProcedure running("PROCESSQWK");
      c.before(console);
      raise(SIGTERM);
      c.after(console);
      _exit(0);
    };
    Sink out;
    EXPECT_EXIT(broken_on(out.write_end()), ::testing::ExitedWithCode(1), "^Cancelled in PROCESSQWK\n$");
    EXPECT_EQ(out.ReadAll(), c.out);
    // On the null device, to which nothing is written, alike.
    EXPECT_EXIT(broken_on(open("/dev/null", O_WRONLY | O_CLOEXEC)), ::testing::ExitedWithCode(1),
                "^Cancelled in PROCESSQWK\n$");

    Sink unbroken;
    PlainConsole console(unbroken.write_end());
    c.before(console);
    c.after(console);
    console.CheckBreak();
  }
}

}  // namespace
}  // namespace platform
