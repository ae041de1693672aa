#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/break_signals.h"
#include "platform/command_runner.h"
#include "platform/dos_names.h"
#include "platform/posix_command_runner.h"
#include "platform/services.h"
#include "platform/testing/current_dir_guard.h"
#include "platform/testing/fake_break_source.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/scripted_runner.h"
#include "testkit/pidfd_refusal.h"
#include "testkit/temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testkit::ReadFile;
using testkit::TempDir;

// Small programs on a PATH of their own, run from an empty work folder, so any
// side effect of a misread word would show as a new file there.
class PosixRunnerTest : public ::testing::Test {
 protected:
  PosixRunnerTest()
      : bin_(temp_.MakeDir("bin")),
        work_(temp_.MakeDir("work")),
        path_("PATH", bin_ + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")),
        cwd_(work_) {
    // Writes its argument count, then each argument, NUL-terminated, to file $1.
    Program("record_args", "out=$1; shift\n{ printf '%s\\0' \"$#\"; printf '%s\\0' \"$@\"; } > \"$out\"\n");
    Program("exit_with", "exit \"$1\"\n");
    Program("kill_self", "kill -\"$1\" $$\nexit 0\n");
    // Lists its own descriptors ("number target" per line) into file $1.
    Program("list_fds", "exec find /proc/self/fd/ -mindepth 1 -fprintf \"$1\" '%f %l\\n'\n");
  }

  void Program(const std::string& name, const std::string& body) {
    std::string path = temp_.Write("bin/" + name, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  std::vector<std::string> RecordedArgs(const std::string& file) {
    std::string bytes = ReadFile(file);
    std::vector<std::string> fields;
    std::string field;
    for (char c : bytes) {
      if (c == '\0') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    if (fields.empty()) return {"<nothing recorded>"};
    size_t count = std::stoul(fields[0]);
    if (fields.size() < count + 1) return {"<short record>"};
    return std::vector<std::string>(fields.begin() + 1, fields.begin() + 1 + static_cast<long>(count));
  }

  // The child's descriptors, from a list_fds run: number -> target.
  std::map<int, std::string> ChildDescriptors(bool output_to_null) {
    std::string out = temp_.Join("fds.txt");
    Command command{{"list_fds", out}, output_to_null};
    EXPECT_TRUE(runner_.Run(command));
    EXPECT_TRUE(runner_.Ran());
    std::map<int, std::string> fds;
    std::istringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
      size_t blank = line.find(' ');
      if (blank != std::string::npos) fds[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
    }
    return fds;
  }

  static std::string ParentTarget(int fd) {
    std::error_code ec;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
  }

  TempDir temp_;
  std::string bin_;
  std::string work_;
  testing::ScopedEnv path_;
  testing::CurrentDirGuard cwd_;
  CommandRunner& runner_ = PosixRunner();
};

TEST_F(PosixRunnerTest, ExitStatusComesBackWhole) {
  for (int code : {0, 1, 3, 255}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(runner_.Run(Command{{"exit_with", std::to_string(code)}}));
    EXPECT_TRUE(runner_.Ran());
    EXPECT_EQ(runner_.ErrLevel(), code);
  }
}

TEST_F(PosixRunnerTest, ProgramThatDidNotRunToAnExitGivesZeroAndNotRan) {
  std::string not_executable = temp_.Write("bin/not_executable", "#!/bin/sh\nexit 4\n");
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* what;
    std::vector<std::string> words;
    NoStatus why;
  };
  const Case cases[] = {
      {"not on PATH", {"mervanik-no-such-program", "/t"}, NoStatus::kNotStarted},
      {"not executable", {"not_executable"}, NoStatus::kNotStarted},
      {"killed by SIGKILL", {"kill_self", "KILL"}, NoStatus::kEndedBySignal},
      {"killed by SIGTERM", {"kill_self", "TERM"}, NoStatus::kEndedBySignal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A status left from the previous command must not show through.
    ASSERT_TRUE(runner_.Run(Command{{"exit_with", "9"}}));
    ASSERT_EQ(runner_.ErrLevel(), 9);
    ASSERT_EQ(runner_.WhyNoStatus(), NoStatus::kNone);
    runner_.Run(Command{c.words, true});
    EXPECT_FALSE(runner_.Ran());
    EXPECT_EQ(runner_.ErrLevel(), 0);
    EXPECT_EQ(runner_.WhyNoStatus(), c.why);
  }
}

TEST_F(PosixRunnerTest, EveryWordArrivesAsOneArgumentAndNothingIsInterpreted) {
  std::string out = temp_.Join("args.bin");
  const std::string pwned = work_ + "/pwned";
  const std::vector<std::string> arguments = {
      "my mail.qwk",
      "a;touch pwned",
      "a|touch pwned",
      "a>pwned",
      "$(touch pwned)",
      "`touch pwned`",
      "$(touch " + pwned + ")",
      "&& touch pwned",
      "-rf",
      "--",
      "*",
      "'quoted'",
      "\"dq\"",
      "",
      "a\tb\nc",
      "$HOME",
      "~",
  };
  Command command{{"record_args", out}, true};
  command.words.insert(command.words.end(), arguments.begin(), arguments.end());

  ASSERT_TRUE(runner_.Run(command));
  EXPECT_TRUE(runner_.Ran());
  EXPECT_EQ(runner_.ErrLevel(), 0);
  EXPECT_EQ(RecordedArgs(out), arguments);
  EXPECT_TRUE(fs::is_empty(work_)) << "a word was executed or redirected";
  EXPECT_FALSE(testkit::FileExists(pwned));
}

TEST_F(PosixRunnerTest, StandardOutputGoesToTheNullDeviceOnlyWhenAsked) {
  EXPECT_EQ(ChildDescriptors(true)[1], "/dev/null");
  EXPECT_EQ(ChildDescriptors(false)[1], ParentTarget(1));
}

TEST_F(PosixRunnerTest, ChildInheritsStandardInputAndErrorAndNothingElse) {
  std::string dos_probe = temp_.Write("dos-probe.txt", "x");
  std::string plain_probe = temp_.Write("plain-probe.txt", "x");
  DosResult opened = PosixDos().Open(dos_probe, 0);
  ASSERT_TRUE(opened.ok());
  // Opened without close-on-exec, as a careless library might.
  int plain = open(plain_probe.c_str(), O_RDONLY);
  ASSERT_GE(plain, 0);

  std::map<int, std::string> fds = ChildDescriptors(true);
  close(plain);
  PosixDos().Close(static_cast<int16_t>(opened.value));

  ASSERT_FALSE(fds.empty());
  for (int standard : {0, 2}) {
    if (!ParentTarget(standard).empty()) {
      EXPECT_EQ(fds[standard], ParentTarget(standard)) << standard;
    }
  }
  for (const auto& [fd, target] : fds) {
    EXPECT_EQ(target.find("probe"), std::string::npos) << "descriptor " << fd << " leaked: " << target;
  }
}

TEST_F(PosixRunnerTest, DosNameArgumentsReachTheProgramAsHostPaths) {
  temp_.Write("drive_c/QWK/MAIL.QWK", "packet");
  testing::ScopedEnv drive_c("MERVANIK_DRIVE_C", temp_.Join("drive_c"));
  testing::ScopedEnv drive_q("MERVANIK_DRIVE_Q", std::nullopt);
  std::string out = temp_.Join("args.bin");

  ASSERT_TRUE(runner_.Run(Command{
      {"record_args", out, "/t", "C:\\QWK\\MAIL.QWK", "c:\\qwk\\mail.qwk", "Q:\\NOWHERE\\X.QWK", "plain"}, true}));
  std::vector<std::string> args = RecordedArgs(out);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(args[0], "/t");
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(args[1], temp_.Join("drive_c/QWK/MAIL.QWK"), ec)) << args[1];
  EXPECT_TRUE(fs::equivalent(args[2], temp_.Join("drive_c/QWK/MAIL.QWK"), ec)) << args[2];
  EXPECT_EQ(args[3], "Q:\\NOWHERE\\X.QWK") << "an unmapped drive goes as it was";
  EXPECT_EQ(args[4], "plain");
}

volatile sig_atomic_t interrupts_seen = 0;
void CountInterrupt(int) { interrupts_seen = interrupts_seen + 1; }

TEST_F(PosixRunnerTest, InterruptWhileWaitingDoesNotLoseTheStatus) {
  // No SA_RESTART: the wait is interrupted, as under a console that catches breaks.
  struct sigaction counting {};
  struct sigaction saved {};
  counting.sa_handler = CountInterrupt;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGINT, &counting, &saved), 0);
  interrupts_seen = 0;
  Program("interrupt_parent", "kill -INT $PPID\nsleep 0.2\nexit 42\n");

  bool worked = runner_.Run(Command{{"interrupt_parent"}, true});
  sigaction(SIGINT, &saved, nullptr);

  EXPECT_TRUE(worked);
  EXPECT_EQ(interrupts_seen, 1);
  EXPECT_TRUE(runner_.Ran());
  EXPECT_EQ(runner_.ErrLevel(), 42);
}

// What the runner did with a program that was sent the break signal from
// another thread once the program had started (its pid in `pid_file`), as
// one line to match: whether it ran, how long the wait took, and whether the
// program is gone. For a child process of the test: the break stays noted.
std::string RunWithBreak(CommandRunner& runner, const Command& command, const std::string& pid_file,
                         int signal_number) {
  CatchBreakSignals();
  std::thread raiser([&pid_file, signal_number] {
    // Blocked here, the signal goes to the thread that waits, as in the program.
    sigset_t breaks;
    sigemptyset(&breaks);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&breaks, s);
    pthread_sigmask(SIG_BLOCK, &breaks, nullptr);
    while (testkit::ReadFile(pid_file).empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(getpid(), signal_number);
  });
  const auto started = std::chrono::steady_clock::now();
  runner.Run(command);
  const auto waited = std::chrono::steady_clock::now() - started;
  raiser.join();
  const pid_t program = std::stoi(testkit::ReadFile(pid_file));
  const bool gone = kill(program, 0) == -1 && errno == ESRCH;
  char line[128];
  std::snprintf(line, sizeof line, "ran %d errlevel %d interrupted %d within 10 s %d gone %d", runner.Ran(),
                runner.ErrLevel(), runner.WhyNoStatus() == NoStatus::kInterrupted, waited < std::chrono::seconds(10),
                gone);
  return line;
}

// A break while the runner waits is passed on to the program: SIGTERM, and
// SIGKILL a few seconds later when it ignores that. The run reached no
// verdict, and the wait ends then, not when the program would have ended
// (in 30 s). Until this, the runner waited for the program's own end.
TEST_F(PosixRunnerTest, BreakWhileWaitingEndsTheProgram) {
  Program("sleeper", "echo $$ > \"$1\"\nexec sleep 30\n");
  Program("stubborn", "trap '' TERM\necho $$ > \"$1\"\nexec sleep 30\n");
  struct Case {
    const char* program;
    int signal_number;
  };
  for (const Case& c : {Case{"sleeper", SIGTERM}, Case{"sleeper", SIGINT}, Case{"stubborn", SIGHUP}}) {
    SCOPED_TRACE(std::string(c.program) + ", signal " + std::to_string(c.signal_number));
    const std::string pid_file = temp_.Join(std::string(c.program) + std::to_string(c.signal_number) + ".pid");
    const auto run = [&] {
      std::fprintf(stderr, "%s",
                   RunWithBreak(runner_, Command{{c.program, pid_file}, true}, pid_file, c.signal_number).c_str());
      _exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "ran 0 errlevel 0 interrupted 1 within 10 s 1 gone 1");
  }
}

// Without pidfd_open the runner still gets every status and passes a break on.
TEST_F(PosixRunnerTest, WithoutPidfdTheWaitIsTheSame) {
  Program("sleeper", "echo $$ > \"$1\"\nexec sleep 30\n");
  const std::string pid_file = temp_.Join("sleeper.pid");
  if (!testkit::CanRefusePidfdOpen()) GTEST_SKIP() << "no seccomp filters here";

  const auto run = [&] {
    testkit::RefusePidfdOpen();
    runner_.Run(Command{{"exit_with", "7"}, true});
    const bool exited = runner_.Ran() && runner_.ErrLevel() == 7;
    runner_.Run(Command{{"kill_self", "TERM"}, true});
    const bool killed = !runner_.Ran();
    std::fprintf(stderr, "exited %d killed %d %s", exited, killed,
                 RunWithBreak(runner_, Command{{"sleeper", pid_file}, true}, pid_file, SIGTERM).c_str());
    _exit(0);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              "exited 1 killed 1 ran 0 errlevel 0 interrupted 1 within 10 s 1 gone 1");
}

// The runner asks the break source it was made with; a fake one, raised at a
// chosen moment, stands for Ctrl-C or a break signal.
class RunnerBreakTest : public PosixRunnerTest {
 protected:
  testing::FakeBreakSource breaks_;
  PosixCommandRunner breakable_{breaks_};
};

// A break pending when a built-in returns leaves the run without an exit
// status, whatever the built-in answered: it may have stopped halfway. The
// packet under test is then kept untested, not judged by a half test.
TEST_F(RunnerBreakTest, BreakPendingWhenABuiltinEndsLeavesNoStatus) {
  const BuiltinResult answers[] = {{0, ""}, {3, ""}, {-1, "encrypted"}};
  for (const BuiltinResult& answer : answers) {
    SCOPED_TRACE(answer.status);
    testing::FakeBreakSource breaks;
    PosixCommandRunner runner(breaks);
    RegisterBuiltin("break-builtin", "RUNNER_TEST_OUTSIDE", [&breaks, &answer](const BuiltinCall&) {
      breaks.Raise();
      return answer;
    });
    // A status left from the previous command must not show through.
    ASSERT_TRUE(OVERLAY(runner, Command{{"exit_with", "9"}, true}));
    ASSERT_EQ(O_ERRLEVEL(runner), 9);

    EXPECT_TRUE(OVERLAY(runner, Command{{"break-builtin", "/t", "C:\\QWK\\A.QWK"}, true}));
    EXPECT_FALSE(O_RAN(runner));
    EXPECT_EQ(O_ERRLEVEL(runner), 0);
    EXPECT_EQ(O_NOSTATUS(runner), NoStatus::kInterrupted);
    EXPECT_EQ(runner.BuiltinReason(), "");
  }
}

// A built-in asks the runner's breaks through its call between its steps,
// and stops at the first step that finds one.
TEST_F(RunnerBreakTest, BuiltinAsksTheRunnersBreaksWhileItWorks) {
  int steps = 0;
  RegisterBuiltin("stepping-builtin", "RUNNER_TEST_OUTSIDE", [&steps](const BuiltinCall& call) {
    while (steps < 10 && !call.breaks.Pending()) ++steps;
    return steps == 10 ? BuiltinResult{0, ""} : BuiltinResult{-1, "the run was interrupted"};
  });
  breaks_.RaiseWhen([&steps] { return steps == 3; });
  EXPECT_TRUE(breakable_.Run(Command{{"stepping-builtin", "/t", "A.QWK"}, true}));
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(breakable_.Ran());
  EXPECT_EQ(breakable_.WhyNoStatus(), NoStatus::kInterrupted);
}

volatile sig_atomic_t children_ended = 0;
void CountChild(int) { children_ended = children_ended + 1; }

// A break that came before a command starts ends its run before anything
// runs: neither the built-in nor the program (whose end would raise SIGCHLD,
// even when the break ended it before it could leave a trace).
TEST_F(RunnerBreakTest, BreakPendingBeforeTheStartRunsNothing) {
  bool builtin_ran = false;
  RegisterBuiltin("break-builtin", "RUNNER_TEST_OUTSIDE", [&builtin_ran](const BuiltinCall&) {
    builtin_ran = true;
    return BuiltinResult{0, ""};
  });
  const std::string out = temp_.Join("args.bin");
  ASSERT_TRUE(breakable_.Run(Command{{"exit_with", "9"}, true}));
  struct sigaction counting {};
  struct sigaction saved {};
  counting.sa_handler = CountChild;
  counting.sa_flags = SA_RESTART;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &counting, &saved), 0);
  children_ended = 0;
  breaks_.Raise();
  for (const Command& command :
       {Command{{"break-builtin", "/t", "A.QWK"}, true}, Command{{"record_args", out}, true}}) {
    SCOPED_TRACE(command.words[0]);
    EXPECT_TRUE(breakable_.Run(command));
    EXPECT_FALSE(breakable_.Ran());
    EXPECT_EQ(breakable_.ErrLevel(), 0);
    EXPECT_EQ(breakable_.WhyNoStatus(), NoStatus::kInterrupted);
  }
  sigaction(SIGCHLD, &saved, nullptr);
  EXPECT_FALSE(builtin_ran);
  EXPECT_EQ(children_ended, 0) << "the program was started";
  EXPECT_FALSE(testkit::FileExists(out)) << "the program was started";
}

// A break raised once the program runs is passed on to it as SIGTERM (the
// program notes it in a file), then SIGKILL when it goes on regardless. The
// run has no status either way, also when the program exits 0 on SIGTERM.
TEST_F(RunnerBreakTest, BreakWhileAProgramRunsSendsItSigterm) {
  const std::string loop = "echo $$ > \"$1\"\nwhile :; do sleep 0.05; done\n";
  Program("polite", "trap 'echo TERM > \"$2\"; exit 0' TERM\n" + loop);
  Program("stubborn", "trap 'echo TERM > \"$2\"' TERM\n" + loop);
  for (const std::string program : {"polite", "stubborn"}) {
    SCOPED_TRACE(program);
    const std::string pid_file = temp_.Join(program + ".pid");
    const std::string term_file = temp_.Join(program + ".term");
    testing::FakeBreakSource breaks;
    PosixCommandRunner runner(breaks);
    breaks.RaiseWhen([&pid_file] { return !testkit::ReadFile(pid_file).empty(); });

    EXPECT_TRUE(runner.Run(Command{{program, pid_file, term_file}, true}));
    EXPECT_FALSE(runner.Ran());
    EXPECT_EQ(runner.ErrLevel(), 0);
    EXPECT_EQ(runner.WhyNoStatus(), NoStatus::kInterrupted);
    EXPECT_EQ(testkit::ReadFile(term_file), "TERM\n");
    const pid_t pid = std::stoi(testkit::ReadFile(pid_file));
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "the program still runs";
  }
}

TEST(OverlayTest, OperationsGoToTheGivenRunner) {
  testing::ScriptedRunner scripted(
      [](const Command& command) { return testing::RunOutcome::Exited(static_cast<int>(command.words.size())); });
  scripted.Queue(testing::RunOutcome::Exited(3));
  scripted.Queue(testing::RunOutcome::NotRun());
  const Command first{{"pkunzip", "/t", "C:\\QWK\\A.QWK"}, true};
  const Command second{{"pkunzip", "/t", "C:\\QWK\\B.QWK"}, true};
  const Command third{{"one", "two"}, false};
  EXPECT_TRUE(OVERLAY(scripted, first));
  EXPECT_TRUE(O_RAN(scripted));
  EXPECT_EQ(O_ERRLEVEL(scripted), 3);
  EXPECT_EQ(O_NOSTATUS(scripted), NoStatus::kNone);

  EXPECT_TRUE(OVERLAY(scripted, second));
  EXPECT_FALSE(O_RAN(scripted));
  EXPECT_EQ(O_ERRLEVEL(scripted), 0);
  EXPECT_EQ(O_NOSTATUS(scripted), NoStatus::kNotStarted);

  EXPECT_TRUE(OVERLAY(scripted, third));  // queue used up: the answer function decides
  EXPECT_TRUE(O_RAN(scripted));
  EXPECT_EQ(O_ERRLEVEL(scripted), 2);
  ASSERT_EQ(scripted.commands().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Command& given = i == 0 ? first : i == 1 ? second : third;
    EXPECT_EQ(scripted.commands()[i].words, given.words) << i;
    EXPECT_EQ(scripted.commands()[i].output_to_null, given.output_to_null) << i;
  }
}

}  // namespace
}  // namespace platform
