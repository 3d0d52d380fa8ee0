#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace rz {

// The text of the status line, shared by every thread that logs and the window's refresh
// timer. The lock is held only for the copy in or out, never across file or window work.
class StatusText {
 public:
  void Set(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_.assign(text);
  }
  std::string Copy() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace rz
