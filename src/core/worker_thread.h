#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace rz {

// The background worker of a start: one at a time, each started after the previous one ended.
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { Join(); }

  // Waits for the previous worker (it has ended or is about to), then starts the next.
  void Start(std::function<void()> work);
  void Join();
  // True while a started worker has not yet returned.
  bool Busy() const { return finished_ && !finished_->load(); }

 private:
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace rz
