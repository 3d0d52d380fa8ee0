#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rz {

// The text of the status line, shared by every thread that logs and the window's refresh
// timer. The lock is held only for the copy in or out, never across file or window work.
class StatusText {
 public:
  void Set(std::string_view text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_.assign(text);
    if (keepChanges_ && changes_.size() < kMaxKeptChanges) changes_.push_back(text_);
  }
  std::string Copy() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

  // A display that shows every message, not only the latest at each tick, keeps the texts set
  // since it last took them.
  void KeepChanges() {
    const std::lock_guard<std::mutex> lock(mutex_);
    keepChanges_ = true;
  }
  std::vector<std::string> TakeChanges() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(changes_, {});
  }

 private:
  static constexpr size_t kMaxKeptChanges = 10000;

  mutable std::mutex mutex_;
  std::string text_;
  bool keepChanges_ = false;
  std::vector<std::string> changes_;
};

}  // namespace rz
