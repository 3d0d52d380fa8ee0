#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "desk/release_store.h"

namespace rz::desk {

// Who halts a version by its failure threshold, for the audit.
inline const Actor kAutomaticHaltActor{"regra automática", "limite de falhas"};

// Runs check at once and then every interval on a thread of its own until Stop (or the
// destructor); a failing check is logged and tried again at the next turn.
class AutomaticHaltTimer {
 public:
  AutomaticHaltTimer(std::function<void()> check, std::chrono::seconds interval);
  ~AutomaticHaltTimer() { Stop(); }
  AutomaticHaltTimer(const AutomaticHaltTimer&) = delete;
  AutomaticHaltTimer& operator=(const AutomaticHaltTimer&) = delete;

  void Stop();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace rz::desk
