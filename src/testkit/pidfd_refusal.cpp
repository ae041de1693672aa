/*
 * Installs a seccomp filter that makes pidfd_open fail with ENOSYS, and probes in a forked child
 * whether that works here. RefusePidfdOpen sets no-new-privileges first, because an unprivileged
 * process may not install a filter without it, then confirms the refusal by calling pidfd_open
 * itself. CanRefusePidfdOpen runs it in a child, so the caller never carries the filter.
 */
#include "testkit/pidfd_refusal.h"

#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testkit {

bool RefusePidfdOpen() {
  // Loads the syscall number and returns ENOSYS only for pidfd_open; the jump offsets 0 and 1 fall
  // through on a match and skip the errno return otherwise, so every other call is allowed.
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program {};
  program.len = static_cast<unsigned short>(sizeof filter / sizeof filter[0]);
  program.filter = filter;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0 &&
         syscall(SYS_pidfd_open, getpid(), 0) == -1 && errno == ENOSYS;
}

bool CanRefusePidfdOpen() {
  const pid_t probe = fork();
  if (probe < 0) throw std::runtime_error("fork failed");
  if (probe == 0) _exit(RefusePidfdOpen() ? 0 : 1);
  int status = 0;
  // Retries only on EINTR; any other failure throws.
  while (waitpid(probe, &status, 0) == -1) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testkit
