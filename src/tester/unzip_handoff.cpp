#include "tester/unzip_handoff.h"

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
#include <string>
#include <vector>

extern char** environ;

namespace tester {

namespace {

bool Cancelled(const CancelCheck& cancel) { return cancel && cancel(); }

bool UnzipOnPath() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (access((dir + "/unzip").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// A folder for the copy whose path unzip takes literally: $TMPDIR when it is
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
  bool CopyFrom(int fd, const CancelCheck& cancel) {
    if (dir_.empty()) return false;
    file_ = dir_ + "/packet.zip";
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

// The process's environment without the variables unzip takes options from.
std::vector<char*> EnvironmentWithoutUnzipOptions() {
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "UNZIP=", 6) == 0 || std::strncmp(*e, "UNZIPOPT=", 9) == 0) continue;
    env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

// How often `cancel` is asked while unzip runs.
constexpr std::chrono::milliseconds kCancelInterval{50};
// How long unzip has to end after SIGTERM before it is killed.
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

// Cancelled: SIGTERM, a bounded wait, then SIGKILL, so that an unzip that
// ignores SIGTERM cannot hold the run.
void EndUnzip(pid_t pid, const ProcessDescriptor& end) {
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

// Runs unzip on the copy: its exit status, or -1 when it did not run to one
// or was cancelled (`cancel` is asked while it runs; unzip is then ended).
int RunUnzip(const std::string& file, const CancelCheck& cancel) {
  std::string program = "unzip";
  std::string test = "-tqq";
  std::string password_option = "-P";
  std::string password = UnusablePassword();
  std::string name = file;
  char* argv[] = {program.data(), test.data(), password_option.data(), password.data(), name.data(), nullptr};
  std::vector<char*> env = EnvironmentWithoutUnzipOptions();

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
            posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
            posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  pid_t pid = 0;
  ok = ok && posix_spawnp(&pid, argv[0], &actions, &attributes, argv, env.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (!ok) return -1;

  const ProcessDescriptor end(pid);
  // Without a pidfd the pauses grow from 1 ms, so that a quick unzip is
  // not kept waiting for long; a signal (the break) cuts a pause short.
  std::chrono::milliseconds pause = end.fd() >= 0 ? kCancelInterval : std::chrono::milliseconds(1);
  int status = 0;
  while (!Ended(pid, status)) {
    if (Cancelled(cancel)) {
      EndUnzip(pid, end);
      return -1;
    }
    end.Wait(pause);
    pause = std::min(pause * 2, kCancelInterval);
  }
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// unzip's statuses that say it could not judge: 81 (a method it cannot read
// either), 82 (no password fits: an encrypted member).
constexpr int kUnzipUnsupported = 81;
constexpr int kUnzipBadPassword = 82;

}  // namespace

std::optional<Verdict> JudgeWithUnzip(int fd, const CancelCheck& cancel) {
  if (!UnzipOnPath()) return std::nullopt;
  PrivateCopy copy;
  if (!copy.CopyFrom(fd, cancel)) {
    if (Cancelled(cancel)) return Verdict{Outcome::kCancelled, 0, "cancelled", false};
    return std::nullopt;
  }
  const int status = RunUnzip(copy.file(), cancel);
  if (Cancelled(cancel)) return Verdict{Outcome::kCancelled, 0, "cancelled", false};
  if (status == 0) return Verdict{Outcome::kSound, 0, "sound by unzip", false};
  if (status < 0 || status == kUnzipUnsupported || status == kUnzipBadPassword) {
    return Verdict{Outcome::kCannotJudge, 0, "unzip could not judge", true};
  }
  return Verdict{Outcome::kDamaged, status, "damaged by unzip", false};
}

}  // namespace tester
