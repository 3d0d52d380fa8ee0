/*
 * Keeps the two signals blocked while the object lives, so that they stay pending until Wait
 * collects one, then puts back the earlier mask.
 */
#include "platform/posix/stop_signals.h"

#include <pthread.h>

#include <cerrno>

namespace rz::platform::posix {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  sigaddset(&signals_, SIGINT);
  sigaddset(&signals_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int StopSignals::Wait() const {
  int signal = 0;
  while (sigwait(&signals_, &signal) != 0) {
  }
  return signal;
}

}  // namespace rz::platform::posix
