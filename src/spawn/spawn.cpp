#include "spawn/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <type_traits>
#include <utility>

extern char** environ;

namespace spawn {

static_assert(std::is_same_v<pid_t, int>, "a child's pid is kept as an int");

namespace {

using std::chrono::nanoseconds;

// Without a pidfd the child's end is looked for between pauses that grow from
// the first to the longest, so that a short program is not kept much longer
// than it ran.
constexpr nanoseconds kFirstPause = std::chrono::microseconds(100);
constexpr nanoseconds kLongestPause = std::chrono::milliseconds(50);
// While a cancelled child has its grace, the longest pause between looks at
// its end where the kernel cannot tell it by a descriptor.
constexpr nanoseconds kGracePause = std::chrono::milliseconds(10);

// Owns a descriptor.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Owners for the spawn objects, so every path destroys them.
class FileActions {
 public:
  FileActions() { error_ = posix_spawn_file_actions_init(&actions_); }
  ~FileActions() {
    if (error_ == 0) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  int error() const { return error_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  int error_;
};

class Attributes {
 public:
  Attributes() { error_ = posix_spawnattr_init(&attributes_); }
  ~Attributes() {
    if (error_ == 0) posix_spawnattr_destroy(&attributes_);
  }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;
  int error() const { return error_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  int error_;
};

// The child's descriptor `target` from `source` (a descriptor, kNullDevice,
// or the pipe's writing end for kCaptured). 0 or an errno value.
int AddStream(FileActions& actions, int target, int source) {
  if (source == kNullDevice) {
    return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                            target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  // The same number too: the duplication clears close-on-exec on it.
  return posix_spawn_file_actions_adddup2(actions.get(), source, target);
}

// Handlers are reset by exec anyway, but ignored signals and the blocked mask
// would be inherited; the program starts as if from a shell.
int PrepareAttributes(Attributes& attributes) {
  if (attributes.error() != 0) return attributes.error();
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (const int error = posix_spawnattr_setsigdefault(attributes.get(), &all)) return error;
  if (const int error = posix_spawnattr_setsigmask(attributes.get(), &none)) return error;
  return posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

timespec ToTimespec(nanoseconds span) {
  span = std::max(span, nanoseconds::zero());
  return {static_cast<time_t>(span.count() / 1'000'000'000), static_cast<long>(span.count() % 1'000'000'000)};
}

}  // namespace

// Start, Wait and the owner's end, with the child's insides.
struct ChildAccess {
  static Started Start(const Request& request);
  static Ending Wait(Child& child, const WaitOptions& options);

  static Started Failed(StartFailure failure, int error) {
    Started started;
    started.failure = failure;
    started.error = error;
    return started;
  }

  // Reaps the child once it has ended (with `block`, waits for that); false
  // while it runs. A child reaped elsewhere ends without a status.
  static bool Reap(Child& child, bool block, Ending& ending) {
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(child.pid_, &status, block ? 0 : WNOHANG);
    } while (waited == -1 && errno == EINTR);
    if (waited == 0) return false;
    child.reaped_ = true;
    ending = {End::kLost, 0};
    if (waited == child.pid_ && WIFEXITED(status)) ending = {End::kExited, WEXITSTATUS(status)};
    if (waited == child.pid_ && WIFSIGNALED(status)) ending = {End::kSignalled, WTERMSIG(status)};
    return true;
  }

  // Through the pidfd where there is one, so that a pid taken over by another
  // process after an unseen end is never signalled.
  static void Signal(const Child& child, int signal_number) {
    if (child.pidfd_ >= 0 &&
        (syscall(SYS_pidfd_send_signal, child.pidfd_, signal_number, nullptr, 0) == 0 || errno != ENOSYS)) {
      return;
    }
    kill(child.pid_, signal_number);
  }

  // Reads what waits in the pipe and hands it on; at its end, closes it.
  static void Drain(Child& child, const std::function<void(std::string_view)>& output) {
    char buffer[4096];
    while (child.output_ >= 0) {
      const ssize_t n = read(child.output_, buffer, sizeof buffer);
      if (n > 0) {
        if (output) output(std::string_view(buffer, static_cast<size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      close(child.output_);
      child.output_ = -1;
    }
  }

  // Waits until the child ends, output comes, a signal is caught, or `limit`
  // has passed; output that came is handed on.
  static void Pause(Child& child, nanoseconds limit, const std::function<void(std::string_view)>& output) {
    pollfd waits[2];
    nfds_t count = 0;
    if (child.output_ >= 0) waits[count++] = {child.output_, POLLIN, 0};
    if (child.pidfd_ >= 0) waits[count++] = {child.pidfd_, POLLIN, 0};
    const timespec timeout = ToTimespec(limit);
    if (count == 0) {
      nanosleep(&timeout, nullptr);
      return;
    }
    if (ppoll(waits, count, &timeout, nullptr) > 0 && child.output_ >= 0 && waits[0].revents != 0) {
      Drain(child, output);
    }
  }

  // SIGTERM, the grace, then SIGKILL; the child is reaped either way, and its
  // output is dropped meanwhile, so that a full pipe cannot hold it.
  static void EndChild(Child& child, nanoseconds grace) {
    const std::function<void(std::string_view)> drop;
    Signal(child, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    Ending ignored;
    while (!Reap(child, false, ignored)) {
      const nanoseconds left = deadline - std::chrono::steady_clock::now();
      if (left <= nanoseconds::zero()) {
        Signal(child, SIGKILL);
        Reap(child, true, ignored);
        return;
      }
      // Another signal only cuts a pause short; the deadline stays.
      Pause(child, child.pidfd_ >= 0 ? left : std::min(left, kGracePause), drop);
    }
  }

  static void Release(Child& child) {
    if (child.running()) {
      Signal(child, SIGKILL);
      Ending ignored;
      Reap(child, true, ignored);
    }
    if (child.pidfd_ >= 0) close(child.pidfd_);
    if (child.output_ >= 0) close(child.output_);
    child.pid_ = -1;
    child.pidfd_ = -1;
    child.output_ = -1;
    child.reaped_ = false;
  }
};

Started ChildAccess::Start(const Request& request) {
  const Streams& streams = request.streams;
  const auto valid = [](int fd, bool may_capture) {
    return fd >= 0 || fd == kNullDevice || (may_capture && fd == kCaptured);
  };
  if (request.argv.empty() || !valid(streams.input, false) || !valid(streams.output, true) ||
      !valid(streams.error, true)) {
    return Failed(StartFailure::kNotPrepared, EINVAL);
  }

  Descriptor read_end;
  Descriptor write_end;
  if (streams.output == kCaptured || streams.error == kCaptured) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return Failed(StartFailure::kNotPrepared, errno);
    read_end.Reset(fds[0]);
    write_end.Reset(fds[1]);
    // The child's end blocks, as programs expect of their output; this end
    // never does, so that the wait can look at the child between reads.
    const int flags = fcntl(read_end.get(), F_GETFL);
    if (flags < 0 || fcntl(read_end.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      return Failed(StartFailure::kNotPrepared, errno);
    }
  }

  // A source among the standard descriptors that is not its own target is
  // copied above them first, so that no duplication onto 0, 1 or 2 in the
  // child overwrites a source still to be duplicated.
  const int chosen[3] = {streams.input, streams.output, streams.error};
  Descriptor moved[3];
  int sources[3];
  for (int target = 0; target < 3; ++target) {
    sources[target] = chosen[target] == kCaptured ? write_end.get() : chosen[target];
    if (sources[target] >= 0 && sources[target] <= STDERR_FILENO && sources[target] != target) {
      const int copy = fcntl(sources[target], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
      if (copy < 0) return Failed(StartFailure::kNotPrepared, errno);
      moved[target].Reset(copy);
      sources[target] = copy;
    }
  }

  FileActions actions;
  if (actions.error() != 0) return Failed(StartFailure::kNotPrepared, actions.error());
  for (int target = 0; target < 3; ++target) {
    if (const int error = AddStream(actions, target, sources[target])) return Failed(StartFailure::kNotPrepared, error);
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors are mostly close-on-exec already; this also keeps out any
  // that some library opened without it.
  if (const int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1)) {
    return Failed(StartFailure::kNotPrepared, error);
  }
#endif
  Attributes attributes;
  if (const int error = PrepareAttributes(attributes)) return Failed(StartFailure::kNotPrepared, error);

  std::vector<std::string> words = request.argv;
  const std::vector<char*> argv = Pointers(words);
  std::vector<std::string> environment = request.environment.value_or(std::vector<std::string>());
  const std::vector<char*> envp = Pointers(environment);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(),
                                 request.environment ? envp.data() : environ);
  if (error != 0) {
    return Failed(error == ENOENT || error == ENOTDIR ? StartFailure::kNotFound : StartFailure::kNotStarted, error);
  }
  Started started;
  started.child.pid_ = pid;
  // -1 where the kernel has no pidfd_open (before Linux 5.3) or refuses it.
  started.child.pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  started.child.output_ = read_end.Release();
  return started;
}

Ending ChildAccess::Wait(Child& child, const WaitOptions& options) {
  Ending ending;
  if (!child.running()) return ending;
  const nanoseconds every = std::max<nanoseconds>(options.check_every, kFirstPause);
  nanoseconds pause = child.pidfd_ >= 0 ? every : kFirstPause;
  for (;;) {
    if (options.cancelled && options.cancelled()) {
      EndChild(child, options.grace);
      ending = {End::kCancelled, 0};
      break;
    }
    if (Reap(child, false, ending)) {
      Drain(child, options.output);
      break;
    }
    Pause(child, pause, options.output);
    if (child.pidfd_ < 0) pause = std::min({pause * 2, kLongestPause, every});
  }
  if (child.output_ >= 0) {
    close(child.output_);
    child.output_ = -1;
  }
  return ending;
}

Started Start(const Request& request) { return ChildAccess::Start(request); }

Ending Wait(Child& child, const WaitOptions& options) { return ChildAccess::Wait(child, options); }

Child::~Child() { Release(); }

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      output_(std::exchange(other.output_, -1)),
      reaped_(std::exchange(other.reaped_, false)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    output_ = std::exchange(other.output_, -1);
    reaped_ = std::exchange(other.reaped_, false);
  }
  return *this;
}

void Child::Release() { ChildAccess::Release(*this); }

}  // namespace spawn
