/*
 * Starts programs for tests in two steps: ChildImage gathers argv and the environment before fork,
 * and its Exec then runs in the child. The environment is the test's own, with the defaults
 * applied first and the launch's changes after them. StatusFromWait turns the parent's waitpid
 * result into an ExitStatus. Nobody and CopyForAnyUser prepare a run as another user.
 */
#include "support/launch.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

extern char** environ;

namespace platform::testing {

namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Every entry of that name is removed first, so duplicates collapse: {"A=1","A=2"} with "A=3"
// becomes {"A=3"}, and "A" alone leaves no A at all.
void ApplyChange(std::vector<std::string>& env, const std::string& change) {
  const std::string name = NameOf(change);
  std::erase_if(env, [&](const std::string& entry) { return NameOf(entry) == name; });
  if (change.find('=') != std::string::npos) env.push_back(change);
}

}  // namespace

std::string ExitStatus::ToString() const {
  // Timed out is checked first, as a process killed at the deadline also carries a signal.
  if (timed_out) return "timed out";
  if (signal != 0) return "signal " + std::to_string(signal);
  return "exit " + std::to_string(code);
}

std::optional<UserIds> Nobody() {
  // Only root may switch to another user, so any other caller gets nothing and the test skips.
  if (geteuid() != 0) return std::nullopt;
  const struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return UserIds{nobody->pw_uid, nobody->pw_gid};
}

std::string CopyForAnyUser(const std::string& program, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(folder) / fs::path(program).filename();
  // Overwriting lets a test copy the same program into a folder again.
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  chmod(copy.c_str(), 0755);
  return copy.string();
}

ChildImage::ChildImage(const Launch& launch, const std::vector<std::string>& defaults)
    : program_(launch.program), working_dir_(launch.working_dir), user_(launch.user) {
  arg_strings_.push_back(launch.program);
  arg_strings_.insert(arg_strings_.end(), launch.args.begin(), launch.args.end());
  for (char** e = environ; *e != nullptr; ++e) env_strings_.emplace_back(*e);
  // Defaults go first so that the launch's own changes win over them.
  for (const std::string& change : defaults) ApplyChange(env_strings_, change);
  for (const std::string& change : launch.env) ApplyChange(env_strings_, change);
  // argv_ and envp_ point into the strings' buffers, so the string vectors must not change after
  // this; copying is deleted because a copy's pointers would still lead into the original's
  // strings.
  for (std::string& s : arg_strings_) argv_.push_back(s.data());
  argv_.push_back(nullptr);
  for (std::string& s : env_strings_) envp_.push_back(s.data());
  envp_.push_back(nullptr);
}

void ChildImage::Exec() const {
  // Supplementary groups are dropped and the group set before setuid, since after it the process
  // may no longer change them; chdir follows so the folder is entered as that user.
  if (user_ && (setgroups(0, nullptr) != 0 || setgid(user_->gid) != 0 || setuid(user_->uid) != 0)) _exit(127);
  if (!working_dir_.empty() && chdir(working_dir_.c_str()) != 0) _exit(127);
  const struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  // Ignored signals and the blocked mask survive execve, so they are reset here to give the
  // program the defaults.
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD}) {
    signal(s, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program_.c_str(), argv_.data(), envp_.data());
  // execve returns only on failure; _exit skips atexit handlers and the stdio buffers copied from
  // the parent.
  _exit(127);
}

ExitStatus StatusFromWait(int wait_status) {
  ExitStatus status;
  // A process ended by a signal leaves code at -1.
  if (WIFEXITED(wait_status)) status.code = WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) status.signal = WTERMSIG(wait_status);
  return status;
}

}  // namespace platform::testing
