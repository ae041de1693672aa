// The measuring wrapper of the benchmarks. It starts a program detached from
// any terminal (a new session; standard input and output on /dev/null, standard
// error kept) and reports on it:
//
//   peak_rss time PROGRAM [ARG...]     "WALL CPU": wall time from fork to reaped, and
//                                      the processor time (user and system) of the
//                                      program and every child it waited for, in seconds
//   peak_rss memory PROGRAM [ARG...]   "OWN WAIT4": the program's own peak resident
//                                      set (VmHWM) and wait4's ru_maxrss, in KiB
//   peak_rss memory-any PROGRAM [ARG...]
//                                      the same whatever status the program exits with
//   peak_rss check                     shows why WAIT4 is not the program's own peak
//
// Why not simply wait4's ru_maxrss: on Linux the rusage that wait4 returns for a
// reaped child is getrusage(child, RUSAGE_BOTH), so ru_maxrss is the larger of
// the child's own peak and the peak of every descendant it reaped itself. A
// checker that runs unzip on every packet would be charged with unzip's memory.
// ("check" shows it: a child that itself stays small runs a grandchild that
// touches 64 MiB; wait4 reports more than 64 MiB for the child.)
//
// So "memory" traces the program (ptrace, stopping it once more at its exit,
// PTRACE_O_TRACEEXIT) and reads VmHWM from /proc/PID/status in that stop, while
// its address space still exists. VmHWM belongs to that one address space,
// which exec made fresh: neither this wrapper nor any child is in it. Tracing
// stops the program at every signal it gets (one SIGCHLD per tester), so
// "memory" runs are never timed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

int Usage() {
  std::fputs("usage: peak_rss time|memory|memory-any PROGRAM [ARG...]\n       peak_rss check\n", stderr);
  return 2;
}

double Seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// VmHWM of a live process in KiB, or -1.
long HighWaterKib(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* status = std::fopen(path.c_str(), "r");
  if (status == nullptr) return -1;
  long kib = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) {
      kib = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kib;
}

[[noreturn]] void BecomeProgram(char** words, bool traced) {
  setsid();
  const int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    if (null_fd > STDERR_FILENO) close(null_fd);
  }
  if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
  execvp(words[0], words);
  std::fprintf(stderr, "peak_rss: cannot run %s: %s\n", words[0], std::strerror(errno));
  _exit(127);
}

bool Succeeded(const char* program, int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status)) {
    std::fprintf(stderr, "peak_rss: %s exited with %d\n", program, WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "peak_rss: %s ended by signal %d\n", program, WTERMSIG(status));
  }
  return false;
}

int Time(char** words) {
  const double start = Seconds();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) BecomeProgram(words, false);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) == -1 && errno == EINTR) {}
  const double elapsed = Seconds() - start;
  if (!Succeeded(words[0], status)) return 1;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  std::printf("%.6f %.6f\n", elapsed, seconds(usage.ru_utime) + seconds(usage.ru_stime));
  return 0;
}

// Runs the program traced; `own_kib` gets its VmHWM at exit, `wait4_kib` the
// ru_maxrss that wait4 reports for it. With `any_status`, a program that
// exits with a status other than 0 is measured too.
bool Measure(char** words, long& own_kib, long& wait4_kib, bool any_status = false) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) BecomeProgram(words, true);
  int status = 0;
  // The first stop is the SIGTRAP that the traced exec raises.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return Succeeded(words[0], status);
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  own_kib = -1;
  rusage usage{};
  for (;;) {
    if (wait4(pid, &status, 0, &usage) == -1) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WIFSTOPPED(status)) break;
    int forwarded = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      own_kib = HighWaterKib(pid);
    } else {
      forwarded = WSTOPSIG(status);  // a signal for the program: deliver it
    }
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(forwarded)));
  }
  wait4_kib = usage.ru_maxrss;
  if (any_status && WIFEXITED(status)) return own_kib >= 0;
  return Succeeded(words[0], status) && own_kib >= 0;
}

int Memory(char** words, bool any_status) {
  long own_kib = -1;
  long wait4_kib = -1;
  if (!Measure(words, own_kib, wait4_kib, any_status)) return 1;
  std::printf("%ld %ld\n", own_kib, wait4_kib);
  return 0;
}

// "hog MIB": touches MIB MiB and ends.
int Hog(const char* mib_text) {
  const std::size_t bytes = std::strtoul(mib_text, nullptr, 10) << 20;
  auto* block = static_cast<volatile char*>(std::malloc(bytes));
  if (block == nullptr) return 1;
  for (std::size_t i = 0; i < bytes; i += 4096) block[i] = 1;
  return block[bytes - 1] == 0 ? 0 : 1;
}

// "spawn-hog MIB": runs "hog MIB" as a child of its own, waits for it, ends.
int SpawnHog(const char* self, const char* mib_text) {
  char hog_word[] = "hog";
  char* words[] = {const_cast<char*>(self), hog_word, const_cast<char*>(mib_text), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, nullptr, words, environ) != 0) return 1;
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {}
  return Succeeded("hog", status) ? 0 : 1;
}

int Check() {
  char self[] = "/proc/self/exe";
  std::string exe(4096, '\0');
  const ssize_t length = readlink(self, exe.data(), exe.size() - 1);
  if (length <= 0) return 1;
  exe.resize(static_cast<std::size_t>(length));
  char spawn_word[] = "spawn-hog";
  char mib[] = "64";
  char* words[] = {exe.data(), spawn_word, mib, nullptr};
  long own_kib = -1;
  long wait4_kib = -1;
  if (!Measure(words, own_kib, wait4_kib)) return 1;
  std::printf(
      "a process of %ld KiB whose child touched 64 MiB: wait4 ru_maxrss says %ld KiB, "
      "its own VmHWM at exit %ld KiB\n",
      own_kib, wait4_kib, own_kib);
  return wait4_kib > 64 * 1024 && own_kib < 64 * 1024 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "check" && argc == 2) return Check();
  if (mode == "hog" && argc == 3) return Hog(argv[2]);
  if (mode == "spawn-hog" && argc == 3) return SpawnHog(argv[0], argv[2]);
  if (argc < 3) return Usage();
  if (mode == "time") return Time(argv + 2);
  if (mode == "memory") return Memory(argv + 2, false);
  if (mode == "memory-any") return Memory(argv + 2, true);
  return Usage();
}
