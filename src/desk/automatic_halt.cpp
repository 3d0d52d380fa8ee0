#include "desk/automatic_halt.h"

#include <exception>
#include <iostream>

namespace rz::desk {

AutomaticHaltTimer::AutomaticHaltTimer(std::function<void()> check, std::chrono::seconds interval) {
  thread_ = std::thread([this, check = std::move(check), interval] {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      lock.unlock();
      try {
        check();
      } catch (const std::exception& error) {
        std::cerr << "erro na suspensão automática: " << error.what() << std::endl;
      }
      lock.lock();
      wake_.wait_for(lock, interval, [this] { return stopping_; });
    }
  });
}

void AutomaticHaltTimer::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace rz::desk
