// Holding back the signals that end or stop the process, for a few steps that
// must not be cut apart: a file renamed aside must be deleted or put back
// before the process can stop or end. Signals that arrive meanwhile are
// delivered when the hold ends; only SIGKILL and SIGSTOP cannot be held.
#pragma once

#include <signal.h>

namespace platform {

// Holds SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGTSTP for the life of the scope.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace platform
