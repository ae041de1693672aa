// Starting a program and waiting for it: the one way Mervanik starts a process,
// for the command runner and the packet tester's hand-offs alike. Words only,
// never a shell: the program word is found along PATH (unless it holds a "/")
// and the words arrive as they are. The child gets the standard input, output
// and error it is given and no other descriptor, every signal at its default
// action and none blocked. A child is owned: one never waited for is killed and
// reaped when its owner goes, so no early return leaves one behind. The wait
// survives interrupted calls and ends the child when the caller's check says
// so: SIGTERM, then SIGKILL once a grace period has passed.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace spawn {

// A standard descriptor of the child that is the null device.
inline constexpr int kNullDevice = -1;
// Standard output or error into a pipe that Wait reads for the caller; both
// given kCaptured share one pipe, in the order the child writes.
inline constexpr int kCaptured = -2;

// The child's standard input, output and error: each a descriptor of this
// process (duplicated for the child, close-on-exec or not), kNullDevice, or
// (output and error) kCaptured. The defaults hand on this process's own.
struct Streams {
  int input = 0;
  int output = 1;
  int error = 2;
};

struct Request {
  std::vector<std::string> argv;  // the program word, then its arguments
  Streams streams;
  // The child's environment, "NAME=value" each; none: this process's own.
  // PATH is looked up in this process's environment either way.
  std::optional<std::vector<std::string>> environment;
};

// Why a program did not start.
enum class StartFailure {
  kNone,
  kNotFound,     // no such program along PATH, or at the path given
  kNotStarted,   // found but not started: not executable, not a program, out of resources
  kNotPrepared,  // nothing was tried: no program word, a bad stream, or no resources to set up the start
};

// A started child, until it has been waited for. Move-only.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The child's process id; -1 when there is none.
  int pid() const { return pid_; }
  // True until Wait has ended (or found gone) the child.
  bool running() const { return pid_ > 0 && !reaped_; }

 private:
  friend struct ChildAccess;  // Start and Wait, in spawn.cpp
  void Release();

  int pid_ = -1;
  int pidfd_ = -1;   // readable once the child has ended; -1 where the kernel has none
  int output_ = -1;  // the reading end of the kCaptured pipe, until its end
  bool reaped_ = false;
};

struct Started {
  Child child;  // running() exactly when the program started
  StartFailure failure = StartFailure::kNone;
  int error = 0;  // with a failure: the errno value behind it
};

// Starts the program; the failure says why it did not start, as posix_spawnp
// itself reports it.
Started Start(const Request& request);

enum class End {
  kExited,     // it ended with an exit status
  kSignalled,  // a signal ended it
  kCancelled,  // the caller's check ended it (and the wait)
  kLost,       // it is gone without a status (reaped elsewhere, as with SIGCHLD ignored), or there was none
};

struct Ending {
  End how = End::kLost;
  int code = 0;  // kExited: the exit status, 0-255; kSignalled: the signal's number
};

struct WaitOptions {
  // Asked before the wait, after every signal that cuts it short, and at least
  // every `check_every` while the child runs; true ends the child (SIGTERM,
  // then SIGKILL once `grace` has passed, however many signals come
  // meanwhile) and the wait, with kCancelled. May be empty: the wait then
  // lasts until the child ends.
  std::function<bool()> cancelled;
  std::chrono::milliseconds check_every{50};
  std::chrono::milliseconds grace{3000};
  // With kCaptured: what the child writes, piece by piece as it comes, and what
  // is left once it has ended. May be empty: the output is then read and
  // dropped, so that the child never blocks on a full pipe. Nothing more is
  // handed on once the wait is cancelled.
  std::function<void(std::string_view)> output;
};

// Waits for the child to end, reaps it, and tells how it ended. A child that
// is not running answers kLost at once.
Ending Wait(Child& child, const WaitOptions& options = {});

}  // namespace spawn
