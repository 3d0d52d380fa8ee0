#include "core/worker_thread.h"

#include <utility>

namespace rz {

void WorkerThread::Start(std::function<void()> work) {
  Join();
  finished_ = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([work = std::move(work), finished = finished_] {
    work();
    finished->store(true);
  });
}

void WorkerThread::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();  // a worker that starts its successor cannot wait for itself
    return;
  }
  thread_.join();
}

}  // namespace rz
