#pragma once

#include <signal.h>

// A long-running tool of the vendor (the release desk's page) stops on SIGINT or SIGTERM by
// waiting for them in one thread, instead of in a handler that could do nothing useful.
namespace rz::platform::posix {

class StopSignals {
 public:
  // Blocks both signals in the calling thread and in every thread it starts afterwards.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Returns the first of the two signals that arrives.
  int Wait() const;

 private:
  sigset_t signals_{};
  sigset_t previous_{};
};

}  // namespace rz::platform::posix
