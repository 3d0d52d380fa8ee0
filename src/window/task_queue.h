#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace rz {

// Work handed to the window's thread by other threads. Posting never blocks on the window's
// work; the window's thread runs what was posted, in order, from its message loop.
class TaskQueue {
 public:
  using Task = std::function<void()>;

  // Called after every Post, from the posting thread, so that a message loop sleeping in the
  // operating system (GetMessage) can be woken up.
  void SetWakeUp(std::function<void()> wakeUp);

  void Post(Task task);

  // Runs the tasks posted so far; tasks that they post run at the next call. Returns how many ran.
  size_t RunPending();

  // Waits until a task is posted or the time has passed.
  void WaitFor(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Task> tasks_;
  std::function<void()> wakeUp_;
};

}  // namespace rz
