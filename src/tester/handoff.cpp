#include "tester/handoff.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tester/outside_verdicts.h"

extern char** environ;

namespace tester {

namespace {

bool Cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A folder for the copy whose path the testers take literally: $TMPDIR when it is
// absolute and free of wildcard characters, else /tmp.
std::string TemporaryBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/' && std::strpbrk(tmpdir, "*?[]\\") == nullptr) return tmpdir;
  return "/tmp";
}

// A private folder and the copy in it, both gone when this ends.
class PrivateCopy {
 public:
  PrivateCopy() {
    std::string pattern = TemporaryBase() + "/mervanik-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    dir_ = pattern;
  }
  ~PrivateCopy() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  PrivateCopy(const PrivateCopy&) = delete;
  PrivateCopy& operator=(const PrivateCopy&) = delete;

  // Copies the open file; false when the copy fails or is cancelled.
  bool CopyFrom(int fd, const char* name, const CancelCheck& cancel) {
    if (dir_.empty()) return false;
    file_ = dir_ + "/" + name;
    const int out = open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
      file_.clear();
      return false;
    }
    std::vector<char> buffer(64 * 1024);
    off_t offset = 0;
    bool ok = true;
    for (;;) {
      if (Cancelled(cancel)) {
        ok = false;
        break;
      }
      const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          ok = false;
          break;
        }
        done += w;
      }
      if (!ok) break;
      offset += n;
    }
    return close(out) == 0 && ok;
  }

  const std::string& file() const { return file_; }

 private:
  std::string dir_;
  std::string file_;
};

std::string UnusablePassword() {
  unsigned char random[16] = {};
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (read(fd, random, sizeof random) < 0) random[0] = 0;
    close(fd);
  }
  std::string password = "mervanik-";
  for (const unsigned char b : random) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    password += hex;
  }
  return password + "-" + std::to_string(getpid());
}

// The process's environment without the variables the testers take options
// from, and in the C locale, whose words the reports are read in.
std::vector<char*> TesterEnvironment() {
  static char c_locale[] = "LC_ALL=C";
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    bool dropped = false;
    for (const char* name : {"UNZIP=", "UNZIPOPT=", "ZIPINFO=", "ZIPINFOOPT=", "ARJ_SW=", "LC_ALL=", "LANGUAGE="}) {
      if (std::strncmp(*e, name, std::strlen(name)) == 0) dropped = true;
    }
    if (!dropped) env.push_back(*e);
  }
  env.push_back(c_locale);
  env.push_back(nullptr);
  return env;
}

// How often `cancel` is asked while a tester runs.
constexpr std::chrono::milliseconds kCancelInterval{50};
// How long a tester has to end after SIGTERM before it is killed.
constexpr std::chrono::seconds kEndGrace{3};

// A descriptor that becomes readable when the process ends; -1 where the
// kernel has none (before Linux 5.3).
class ProcessDescriptor {
 public:
  explicit ProcessDescriptor(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ProcessDescriptor(const ProcessDescriptor&) = delete;
  ProcessDescriptor& operator=(const ProcessDescriptor&) = delete;
  int fd() const { return fd_; }

  // Waits until the process ends, a signal comes, or `limit` has passed.
  void Wait(std::chrono::milliseconds limit) const {
    if (fd_ >= 0) {
      struct pollfd ended = {fd_, POLLIN, 0};
      poll(&ended, 1, static_cast<int>(limit.count()));
    } else {
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
      const struct timespec pause = {static_cast<time_t>(nanoseconds / 1'000'000'000),
                                     static_cast<long>(nanoseconds % 1'000'000'000)};
      nanosleep(&pause, nullptr);
    }
  }

 private:
  int fd_;
};

// True once the child has ended; `status` then holds its wait status, or -1
// when it left none.
bool Ended(pid_t pid, int& status) {
  pid_t waited;
  do {
    waited = waitpid(pid, &status, WNOHANG);
  } while (waited == -1 && errno == EINTR);
  if (waited == -1) status = -1;
  return waited != 0;
}

// Cancelled: SIGTERM, a bounded wait, then SIGKILL, so that a tester that
// ignores SIGTERM cannot hold the run.
void EndTester(pid_t pid, const ProcessDescriptor& end) {
  kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  int status = 0;
  while (!Ended(pid, status)) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
      }
      return;
    }
    end.Wait(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(10)));
  }
}

// Hands the tester's lines, each cut to a bounded length, to `line`.
class LineSplitter {
 public:
  explicit LineSplitter(const std::function<void(std::string_view)>& line) : line_(line) {}
  void Feed(const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
      if (bytes[i] == '\n') {
        line_(pending_);
        pending_.clear();
      } else if (pending_.size() < kLongestLine) {
        pending_.push_back(bytes[i]);
      }
    }
  }
  void Finish() {
    if (!pending_.empty()) line_(pending_);
    pending_.clear();
  }

 private:
  static constexpr size_t kLongestLine = 4096;
  const std::function<void(std::string_view)>& line_;
  std::string pending_;
};

// Reads what is waiting in the pipe; false once it is at its end.
bool Drain(int pipe_fd, LineSplitter& lines) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipe_fd, buffer, sizeof buffer);
    if (n > 0) {
      lines.Feed(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0;  // EAGAIN: more may come; 0: the end
  }
}

// Runs the tester with `words`, its standard output and error given line by
// line to `line`: its exit status, or -1 when it did not run to one or was
// cancelled (`cancel` is asked while it runs; it is then ended).
int RunTester(std::vector<std::string> words, const CancelCheck& cancel,
              const std::function<void(std::string_view)>& line) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> env = TesterEnvironment();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return -1;
  }
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // The child's writing end blocks, as programs expect of their output.
  bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO) == 0 &&
            posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO) == 0 &&
            posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
            posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  const int flags = fcntl(pipe_fds[1], F_GETFL);
  ok = ok && flags >= 0 && fcntl(pipe_fds[1], F_SETFL, flags & ~O_NONBLOCK) == 0;
  pid_t pid = 0;
  ok = ok && posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(pipe_fds[1]);
  if (!ok) {
    close(pipe_fds[0]);
    return -1;
  }

  LineSplitter lines(line);
  const ProcessDescriptor end(pid);
  bool pipe_open = true;
  int status = 0;
  std::chrono::milliseconds pause = end.fd() >= 0 ? kCancelInterval : std::chrono::milliseconds(1);
  while (!Ended(pid, status)) {
    if (Cancelled(cancel)) {
      EndTester(pid, end);
      close(pipe_fds[0]);
      return -1;
    }
    if (pipe_open) {
      // Output or the tester's end, whichever comes first; a signal (the
      // break) cuts the wait short.
      struct pollfd waits[2] = {{pipe_fds[0], POLLIN, 0}, {end.fd(), POLLIN, 0}};
      poll(waits, end.fd() >= 0 ? 2 : 1, static_cast<int>(pause.count()));
      pipe_open = Drain(pipe_fds[0], lines);
    } else {
      end.Wait(pause);
    }
    if (end.fd() < 0) pause = std::min(pause * 2, kCancelInterval);
  }
  if (pipe_open) Drain(pipe_fds[0], lines);
  close(pipe_fds[0]);
  lines.Finish();
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

Verdict CancelledVerdict() { return {Outcome::kCancelled, 0, reason::kInterrupted, Handoff::kNone, 0}; }

std::optional<Verdict> Judge(Handoff tester, int fd, const std::string& otherwise, const CancelCheck& cancel) {
  const char* program = nullptr;
  const char* copy_name = nullptr;
  switch (tester) {
    case Handoff::kUnzip:
      program = "unzip";
      copy_name = "packet.zip";
      break;
    case Handoff::kArj:
      program = "arj";
      copy_name = "packet.arj";
      break;
    case Handoff::kArc:
      program = OnPath("nomarch") ? "nomarch" : "arc";
      copy_name = "packet.arc";
      break;
    case Handoff::kNone:
      return std::nullopt;
  }
  if (!OnPath(program)) return std::nullopt;
  PrivateCopy copy;
  if (!copy.CopyFrom(fd, copy_name, cancel)) {
    if (Cancelled(cancel)) return CancelledVerdict();
    return std::nullopt;
  }
  const std::string& file = copy.file();
  std::vector<std::string> words;
  switch (tester) {
    case Handoff::kUnzip: {
      // A wrong password passes unzip's check of an encrypted member one time
      // in 256, and the member would then look damaged: the listing finds
      // encrypted members first.
      bool encrypted = false;
      const int listed = RunTester({"unzip", "-Z", file}, cancel, [&](std::string_view line) {
        if (OutsideReport::ListingShowsEncryption(line)) encrypted = true;
      });
      if (Cancelled(cancel)) return CancelledVerdict();
      if (encrypted) return Verdict{Outcome::kCannotJudge, 0, reason::kEncrypted, Handoff::kNone, 0};
      (void)listed;
      words = {"unzip", "-t", "-P", UnusablePassword(), file};
      break;
    }
    case Handoff::kArj:
      // -+: no switches from ARJ_SW; -y: yes to every question; -i: no
      // progress indicator.
      words = {"arj", "t", "-+", "-y", "-i", file};
      break;
    case Handoff::kArc:
      words = std::string(program) == "nomarch" ? std::vector<std::string>{"nomarch", "-t", file}
                                                : std::vector<std::string>{"arc", "t", file};
      break;
    case Handoff::kNone:
      return std::nullopt;
  }
  OutsideReport report(tester);
  const int status = RunTester(words, cancel, [&](std::string_view line) { report.Line(line); });
  if (Cancelled(cancel)) return CancelledVerdict();
  return report.Judge(status, otherwise);
}

}  // namespace

std::optional<Verdict> JudgeOutside(Handoff tester, int fd, const std::string& otherwise, const CancelCheck& cancel) {
  try {
    return Judge(tester, fd, otherwise, cancel);
  } catch (const std::bad_alloc&) {
    return Verdict{Outcome::kCannotJudge, 0, reason::kOutOfMemory, Handoff::kNone, 0};
  }
}

}  // namespace tester
