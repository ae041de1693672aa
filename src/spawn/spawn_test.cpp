#include "spawn/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/pidfd_refusal.h"
#include "testkit/scoped_env.h"
#include "testkit/temp_dir.h"

namespace spawn {
namespace {

namespace fs = std::filesystem;

using testkit::ReadFile;

// True when the pid names no child of this process any more (it was reaped).
bool Reaped(int pid) { return waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// What a run gave: how it started, how it ended, and its captured output.
struct Outcome {
  StartFailure failure = StartFailure::kNone;
  int error = 0;
  int pid = -1;
  Ending ending;
  std::string output;
};

Outcome StartAndWait(Request request, WaitOptions options = {}) {
  Outcome run;
  Started started = Start(request);
  run.failure = started.failure;
  run.error = started.error;
  run.pid = started.child.pid();
  if (!options.output) options.output = [&run](std::string_view bytes) { run.output.append(bytes); };
  run.ending = Wait(started.child, options);
  return run;
}

Request Captured(std::vector<std::string> argv) {
  return Request{std::move(argv), Streams{kNullDevice, kCaptured, kCaptured}, std::nullopt};
}

// Small scripts on a PATH of their own, in a folder removed at the end.
class SpawnTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "bin"); }

  std::string Script(const std::string& name, const std::string& body, fs::perms perms = fs::perms::owner_all) {
    const fs::path script = dir_ / "bin" / name;
    std::ofstream(script) << "#!/bin/sh\n" << body;
    fs::permissions(script, perms);
    return script.string();
  }

  std::string Join(const std::string& name) const { return (dir_ / name).string(); }

  static std::string HostPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
  }

  const testkit::TempDir temp_;
  const fs::path dir_ = temp_.path();
  const testkit::ScopedEnv path_{"PATH", (dir_ / "bin").string() + ":" + HostPath()};
};

TEST_F(SpawnTest, ExitStatusOrSignalComesBack) {
  struct Case {
    std::string script;
    End how;
    int code;
  };
  const Case cases[] = {
      {"exit 0", End::kExited, 0},
      {"exit 3", End::kExited, 3},
      {"exit 255", End::kExited, 255},
      {"kill -KILL $$", End::kSignalled, SIGKILL},
      {"kill -TERM $$", End::kSignalled, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome run = StartAndWait(Request{{"sh", "-c", c.script}, {}, std::nullopt});
    ASSERT_EQ(run.failure, StartFailure::kNone);
    EXPECT_EQ(run.ending.how, c.how);
    EXPECT_EQ(run.ending.code, c.code);
    EXPECT_TRUE(Reaped(run.pid));
  }
}

// The reason comes from the start itself: a program that is on PATH but cannot
// be run is not "not found", and nothing is looked up beforehand.
TEST_F(SpawnTest, WhyAProgramDidNotStart) {
  Script("not_executable", "exit 4\n", fs::perms::owner_read | fs::perms::owner_write);
  // Executable, but neither a binary nor a script with "#!": no shell is tried.
  const fs::path no_interpreter = dir_ / "bin" / "no_interpreter";
  std::ofstream(no_interpreter) << "exit 4\n";
  fs::permissions(no_interpreter, fs::perms::owner_all);
  struct Case {
    const char* what;
    Request request;
    StartFailure failure;
    int error;
  };
  const Case cases[] = {
      {"not on PATH", {{"mervanik-no-such-program"}, {}, std::nullopt}, StartFailure::kNotFound, ENOENT},
      {"no such path", {{Join("nowhere/program")}, {}, std::nullopt}, StartFailure::kNotFound, ENOENT},
      {"not executable", {{"not_executable"}, {}, std::nullopt}, StartFailure::kNotStarted, EACCES},
      {"not a program", {{"no_interpreter"}, {}, std::nullopt}, StartFailure::kNotStarted, ENOEXEC},
      {"no words", {{}, {}, std::nullopt}, StartFailure::kNotPrepared, EINVAL},
      {"input captured", {{"true"}, {kCaptured, 1, 2}, std::nullopt}, StartFailure::kNotPrepared, EINVAL},
      {"no such stream", {{"true"}, {0, -7, 2}, std::nullopt}, StartFailure::kNotPrepared, EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started started = Start(c.request);
    EXPECT_EQ(started.failure, c.failure);
    EXPECT_EQ(started.error, c.error);
    EXPECT_FALSE(started.child.running());
    EXPECT_EQ(Wait(started.child).how, End::kLost);
  }
}

TEST_F(SpawnTest, WordsArriveAsTheyAre) {
  const Outcome run = StartAndWait(Captured({"printf", "%s|", "a b", "$(touch pwned)", "", "*", "a;b", "-x"}));
  EXPECT_EQ(run.ending.how, End::kExited);
  EXPECT_EQ(run.output, "a b|$(touch pwned)||*|a;b|-x|");
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(SpawnTest, EnvironmentIsTheProcessOwnOrTheOneGiven) {
  const Outcome own = [] {
    const testkit::ScopedEnv mark("SPAWN_TEST_MARK", "from the parent");
    return StartAndWait(Captured({"printenv", "SPAWN_TEST_MARK"}));
  }();
  EXPECT_EQ(own.output, "from the parent\n");

  Request given = Captured({"env"});
  given.environment = std::vector<std::string>{"A=1", "B=two words"};
  EXPECT_EQ(StartAndWait(given).output, "A=1\nB=two words\n");
}

// Output and error share the pipe, and a child that writes more than a pipe
// holds is read to its end, not left blocked.
TEST_F(SpawnTest, CapturedOutputArrivesWhole) {
  const Outcome run =
      StartAndWait(Captured({"sh", "-c", "echo out; echo err >&2; head -c 300000 /dev/zero; echo; echo end"}));
  EXPECT_EQ(run.ending.how, End::kExited);
  ASSERT_EQ(run.output.size(), 8u + 300000u + 5u);
  EXPECT_EQ(run.output.substr(0, 8), "out\nerr\n");
  EXPECT_EQ(run.output.substr(run.output.size() - 5), "\nend\n");
}

// The child's descriptors ("number target" each), as `find` lists them into a
// file; the file it writes and the folders it opens are its own, left out.
std::map<int, std::string> ChildDescriptors(const std::string& list, const Streams& streams) {
  const Outcome run = StartAndWait(
      Request{{"find", "/proc/self/fd/", "-mindepth", "1", "-fprintf", list, "%f %l\\n"}, streams, std::nullopt});
  std::map<int, std::string> fds;
  if (run.ending.how != End::kExited || run.ending.code != 0) return fds;
  const std::string here = fs::current_path().string();
  std::istringstream lines(ReadFile(list));
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    const std::string target = line.substr(blank + 1);
    if (target == list || target == here || (target.starts_with("/proc/") && target.ends_with("/fd"))) continue;
    fds[std::stoi(line.substr(0, blank))] = target;
  }
  return fds;
}

std::string Target(int fd) {
  std::error_code ec;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}

TEST_F(SpawnTest, ChildGetsTheChosenStandardDescriptorsAndNoOther) {
  const std::string in = Join("in.txt");
  const std::string out = Join("out.txt");
  std::ofstream(in) << "x";
  const int in_fd = open(in.c_str(), O_RDONLY | O_CLOEXEC);
  const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // Opened without close-on-exec, as a careless library might.
  const int leak = open(in.c_str(), O_RDONLY);
  ASSERT_GE(in_fd, 0);
  ASSERT_GE(out_fd, 0);
  ASSERT_GE(leak, 0);
  struct Case {
    const char* what;
    Streams streams;
    std::map<int, std::string> expected;
  };
  std::map<int, std::string> own;
  for (int fd = 0; fd < 3; ++fd) {
    if (!Target(fd).empty()) own[fd] = Target(fd);
  }
  const Case cases[] = {
      {"this process's own", {}, own},
      {"the null device",
       {kNullDevice, kNullDevice, kNullDevice},
       {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}}},
      {"files opened close-on-exec", {in_fd, out_fd, out_fd}, {{0, in}, {1, out}, {2, out}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ChildDescriptors(Join("list.txt"), c.streams), c.expected);
  }
  const std::map<int, std::string> captured = ChildDescriptors(Join("list.txt"), {kNullDevice, kCaptured, kCaptured});
  EXPECT_EQ(captured.size(), 3u) << "the pipe's reading end went along";
  EXPECT_TRUE(captured.count(1) && captured.at(1).starts_with("pipe:"));
  EXPECT_EQ(captured.count(1) ? captured.at(1) : "", captured.count(2) ? captured.at(2) : "-");
  close(leak);
  close(in_fd);
  close(out_fd);
}

// With sources among the standard descriptors themselves, in another order,
// and one of them close-on-exec: each reaches the child where it was asked to.
TEST_F(SpawnTest, StandardDescriptorsCanBeShuffled) {
  const std::string names[3] = {Join("a"), Join("b"), Join("c")};
  const std::string list = Join("list.txt");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) {
      const int file = open(names[fd].c_str(), O_RDWR | O_CREAT, 0600);
      if (file < 0 || dup2(file, fd) != fd) _exit(3);
      if (file > 2) close(file);
    }
    if (fcntl(1, F_SETFD, FD_CLOEXEC) != 0) _exit(3);
    _exit(ChildDescriptors(list, {2, 1, 0}) == std::map<int, std::string>{{0, names[2]}, {1, names[1]}, {2, names[0]}}
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(list);
}

TEST_F(SpawnTest, SignalsStartAtTheirDefaultsAndUnblocked) {
  struct sigaction ignore {};
  struct sigaction saved_int {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &ignore, &saved_int), 0);
  sigset_t usr1;
  sigset_t saved_mask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &usr1, &saved_mask), 0);
  const Outcome run = StartAndWait(Captured({"cat", "/proc/self/status"}));
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
  sigaction(SIGINT, &saved_int, nullptr);

  // The signals between 32 and SIGRTMIN are the C library's own, which its
  // start leaves ignored whatever it is asked; no program sees them.
  const auto mask = [&run](const std::string& field) {
    const size_t at = run.output.find("\n" + field + ":\t");
    return at == std::string::npos ? ~0ULL : std::stoull(run.output.substr(at + field.size() + 3, 16), nullptr, 16);
  };
  unsigned long long libc_own = 0;
  for (int s = 32; s < SIGRTMIN; ++s) libc_own |= 1ULL << (s - 1);
  EXPECT_EQ(mask("SigBlk"), 0ULL) << run.output;
  EXPECT_EQ(mask("SigIgn") & ~libc_own, 0ULL) << run.output;
}

// Cancelled, the child gets SIGTERM (the script notes it), and SIGKILL once
// the grace has passed when it goes on; the wait ends then, reaped.
TEST_F(SpawnTest, CancelEndsTheChildTermThenKill) {
  struct Case {
    const char* what;
    const char* on_term;
  };
  const Case cases[] = {{"ends on SIGTERM", "exit 0"}, {"goes on after SIGTERM", ":"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string noted = Join("term.txt");
    fs::remove(noted);
    Script("runs_on", "trap 'echo term > \"$1\"; " + std::string(c.on_term) +
                          "' TERM\necho ready\nwhile :; do sleep 0.05; done\n");
    std::string output;
    WaitOptions options;
    options.output = [&output](std::string_view bytes) { output.append(bytes); };
    options.cancelled = [&output] { return output.find("ready") != std::string::npos; };
    options.grace = std::chrono::milliseconds(1500);
    const Outcome run = StartAndWait(Captured({"runs_on", noted}), options);
    EXPECT_EQ(run.ending.how, End::kCancelled);
    EXPECT_EQ(ReadFile(noted), "term\n");
    EXPECT_TRUE(Reaped(run.pid));
  }
}

volatile sig_atomic_t interrupts = 0;
void CountInterrupt(int) { interrupts = interrupts + 1; }

// A signal caught meanwhile cuts the wait short (no SA_RESTART): the status
// still comes back, and the check is asked at once, not a period later.
TEST_F(SpawnTest, SignalDuringTheWaitIsSurvivedAndAsksTheCheck) {
  struct sigaction counting {};
  struct sigaction saved {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &counting, &saved), 0);

  interrupts = 0;
  WaitOptions long_checks;
  long_checks.check_every = std::chrono::minutes(5);
  long_checks.cancelled = [] { return false; };
  const Outcome survived =
      StartAndWait(Request{{"sh", "-c", "kill -USR1 $PPID; sleep 0.2; exit 42"}, {}, std::nullopt}, long_checks);
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(survived.ending.how, End::kExited);
  EXPECT_EQ(survived.ending.code, 42);

  interrupts = 0;
  long_checks.cancelled = [] { return interrupts > 0; };
  const auto started = std::chrono::steady_clock::now();
  const Outcome cancelled =
      StartAndWait(Request{{"sh", "-c", "kill -USR1 $PPID; exec sleep 300"}, {}, std::nullopt}, long_checks);
  EXPECT_EQ(cancelled.ending.how, End::kCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "the check waited its period";
  sigaction(SIGUSR1, &saved, nullptr);
}

TEST_F(SpawnTest, OwnerEndsAChildNeverWaitedFor) {
  int pid = -1;
  {
    Started started = Start(Request{{"sleep", "300"}, {}, std::nullopt});
    ASSERT_TRUE(started.child.running());
    pid = started.child.pid();
  }
  EXPECT_TRUE(Reaped(pid));

  // Moved to another owner, the child is that owner's to wait for.
  Child moved;
  {
    Started started = Start(Request{{"sh", "-c", "sleep 0.1; exit 5"}, {}, std::nullopt});
    moved = std::move(started.child);
    EXPECT_FALSE(started.child.running());
  }
  ASSERT_TRUE(moved.running());
  const Ending ending = Wait(moved);
  EXPECT_EQ(ending.how, End::kExited);
  EXPECT_EQ(ending.code, 5);
  EXPECT_FALSE(moved.running());
}

// Without pidfd_open the wait looks for the end between pauses: the same
// statuses, output and cancel.
TEST_F(SpawnTest, WithoutPidfdTheWaitIsTheSame) {
  if (!testkit::CanRefusePidfdOpen()) GTEST_SKIP() << "no seccomp filters here";

  const auto run = [] {
    testkit::RefusePidfdOpen();
    const Outcome exited = StartAndWait(Captured({"sh", "-c", "echo out; exit 7"}));
    const Outcome killed = StartAndWait(Request{{"sh", "-c", "kill -TERM $$"}, {}, std::nullopt});
    WaitOptions options;
    options.grace = std::chrono::milliseconds(200);
    options.cancelled = [] { return true; };
    const Outcome cancelled =
        StartAndWait(Request{{"sh", "-c", "trap '' TERM; exec sleep 300"}, {}, std::nullopt}, options);
    std::fprintf(stderr, "exited %d %s killed %d cancelled %d reaped %d",
                 exited.ending.how == End::kExited ? exited.ending.code : -1, exited.output.c_str(),
                 killed.ending.how == End::kSignalled ? killed.ending.code : -1,
                 cancelled.ending.how == End::kCancelled, Reaped(cancelled.pid));
    _exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "exited 7 out\n killed 15 cancelled 1 reaped 1");
}

}  // namespace
}  // namespace spawn
