#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_tcp.h"

namespace rz::test {

// A loopback relay to a MySQL server that ends one session at a chosen point, as a dropped
// network or a restarted server would: right before the first command that the client sends
// after the statement whose text holds the marker (and after that statement's own execution).
// Every other connection, those opened afterwards included, is passed on untouched.
class CuttingRelay {
 public:
  CuttingRelay(std::string host, int port, std::string marker);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  int Port() const { return port_; }
  bool Cut() const { return cut_; }

 private:
  void AcceptLoop();
  void Relay(TcpSocket client);

  std::string host_;
  int serverPort_;
  std::string marker_;
  TcpSocket listener_;
  int port_ = 0;
  std::atomic<bool> cut_{false};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::thread> sessions_;
  std::thread acceptor_;
};

}  // namespace rz::test
