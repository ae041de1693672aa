// Test support: what program to start and how, for the runners that start the
// built program in end-to-end tests, and how a started program ended.
// Both runners turn core dumps off and reset signal handling in the program.
// Tests run as root, which reads every file: a "cannot read" needs the program
// run as another user, from a copy that user can reach.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

struct UserIds {
  uid_t uid;
  gid_t gid;
};

struct Launch {
  std::string program;            // a path; PATH is not searched
  std::vector<std::string> args;  // the words after the program's name
  // Changes to the test's own environment: "NAME=value" sets, "NAME" alone unsets.
  std::vector<std::string> env;
  std::string working_dir;  // empty: the test's current directory
  // Run as this user, with its group and no others; the working folder is
  // entered as that user. Empty: as the test itself.
  std::optional<UserIds> user = std::nullopt;
};

// The user nobody, when this process may become it (it runs as root); empty
// otherwise, and the test that needs it skips.
std::optional<UserIds> Nobody();

// A copy of `program` in `folder`, which any user may run: the build's own
// folder may be closed to other users (a clone in a 0700 temporary folder).
// The folder itself must let them in.
std::string CopyForAnyUser(const std::string& program, const std::string& folder);

struct ExitStatus {
  int code = -1;           // the status it exited with; -1 when it did not exit by itself
  int signal = 0;          // the signal that ended it; 0 when it exited
  bool timed_out = false;  // it was still running at the deadline and was killed

  bool ExitedWith(int status) const { return !timed_out && signal == 0 && code == status; }
  bool KilledBy(int signal_number) const { return !timed_out && signal == signal_number; }
  // "exit 1", "signal 15", "timed out": for failure messages.
  std::string ToString() const;
};

// argv and envp of a launch, made before fork so that the child only calls
// async-signal-safe functions.
class ChildImage {
 public:
  // `defaults` ("NAME=value") are applied before the launch's own changes.
  ChildImage(const Launch& launch, const std::vector<std::string>& defaults);
  ChildImage(const ChildImage&) = delete;
  ChildImage& operator=(const ChildImage&) = delete;

  // In the child: becomes the launch's user, enters the working folder, turns
  // core dumps off, resets signal handling and starts the program; exits with
  // 127 if it cannot.
  [[noreturn]] void Exec() const;

 private:
  std::string program_;
  std::string working_dir_;
  std::optional<UserIds> user_;
  std::vector<std::string> arg_strings_;
  std::vector<std::string> env_strings_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// Decodes a waitpid status.
ExitStatus StatusFromWait(int wait_status);

}  // namespace platform::testing
