#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace rz::platform::posix {

// Cuts this process's connections to a local TCP port once they have lasted longer than a limit.
// A server library that bounds each read but not a whole request would otherwise let a client
// that sends one byte every few seconds hold one of its threads for as long as it likes; a
// dozen such clients take the server down. The connections are found among the process's own
// file descriptors, so the server needs no hook of its own.
class ConnectionWatchdog {
 public:
  ConnectionWatchdog(int port, std::chrono::seconds limit);
  ~ConnectionWatchdog();
  ConnectionWatchdog(const ConnectionWatchdog&) = delete;
  ConnectionWatchdog& operator=(const ConnectionWatchdog&) = delete;

 private:
  void Watch();
  void CutThoseOverTheLimit();

  const int port_;
  const std::chrono::seconds limit_;
  // When each connection was first seen, by descriptor and peer (a descriptor number comes back
  // for another connection once the first is closed).
  std::map<std::string, std::chrono::steady_clock::time_point> seen_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace rz::platform::posix
