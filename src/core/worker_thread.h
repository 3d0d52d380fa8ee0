#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace rz {

// The background worker of a start: one at a time, each started after the previous one ended.
// The window's thread starts the first; the installation worker may start the next.
class WorkerThread {
 public:
  WorkerThread() = default;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() { Join(); }

  // Waits for the previous worker (it has ended or is about to), then starts the next. Nothing
  // that the work throws leaves its thread.
  void Start(std::function<void()> work);
  void Join();
  // True while a started worker has not yet returned.
  bool Busy() const;

 private:
  mutable std::mutex mutex_;
  std::thread thread_;
  std::shared_ptr<std::atomic<bool>> finished_;
};

}  // namespace rz
