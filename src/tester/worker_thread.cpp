#include "tester/worker_thread.h"

#include <signal.h>

#include <utility>

namespace tester {

std::thread StartWorkerThread(std::function<void()> work) {
  // A new thread inherits its starter's mask: blocked for the start, then
  // restored here.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  struct Restore {
    const sigset_t& mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::move(work));
}

}  // namespace tester
