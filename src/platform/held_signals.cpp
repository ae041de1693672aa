/*
 * Blocks five signals that end or stop the process on the calling thread, keeping the old mask in
 * saved_ for the destructor to restore.
 */
#include "platform/held_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace platform {

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, signal_number);
  pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace platform
