/*
 * Guards the queue with one mutex but runs tasks and the wake-up call outside it, so a running
 * task can post more without deadlock.
 */
#include "window/task_queue.h"

#include <utility>

namespace rz {

void TaskQueue::SetWakeUp(std::function<void()> wakeUp) {
  const std::lock_guard<std::mutex> lock(mutex_);
  wakeUp_ = std::move(wakeUp);
}

void TaskQueue::Post(Task task) {
  std::function<void()> wakeUp;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    wakeUp = wakeUp_;
  }
  posted_.notify_all();
  if (wakeUp) wakeUp();
}

size_t TaskQueue::RunPending() {
  std::deque<Task> batch;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(tasks_);
  }
  for (Task& task : batch) task();
  return batch.size();
}

void TaskQueue::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a task posted earlier ends the wait at once.
  posted_.wait_for(lock, timeout, [this] { return !tasks_.empty(); });
}

}  // namespace rz
