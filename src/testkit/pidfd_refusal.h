// Test support: a process that sees the kernel of before Linux 5.3, where
// pidfd_open does not exist, so that code that waits on a pidfd can be tested
// on its fallback. Linux with seccomp filters; where they cannot be installed
// (an older kernel, a sandbox that forbids them) the tests skip.
#pragma once

namespace testkit {

// Makes pidfd_open fail with ENOSYS for this process from now on, and for
// every process it starts; true when it does. Not to be undone: call it in a
// child (a death test's), never in the test process itself.
bool RefusePidfdOpen();

// True when RefusePidfdOpen works here; tried in a child that is gone after.
// Throws std::runtime_error when no child can be started or waited for.
bool CanRefusePidfdOpen();

}  // namespace testkit
