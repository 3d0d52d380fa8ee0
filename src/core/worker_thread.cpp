#include "core/worker_thread.h"

#include <utility>

namespace rz {

void WorkerThread::Start(std::function<void()> work) {
  Join();
  const std::lock_guard<std::mutex> lock(mutex_);
  finished_ = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([work = std::move(work), finished = finished_] {
    try {
      work();
    } catch (...) {
      // The work reports its own failures; an exception here would end the whole process.
    }
    finished->store(true);
  });
}

void WorkerThread::Join() {
  std::thread previous;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    previous = std::move(thread_);
  }
  if (!previous.joinable()) return;
  if (previous.get_id() == std::this_thread::get_id()) {
    previous.detach();  // a worker that starts its successor cannot wait for itself
    return;
  }
  previous.join();
}

bool WorkerThread::Busy() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return finished_ && !finished_->load();
}

}  // namespace rz
