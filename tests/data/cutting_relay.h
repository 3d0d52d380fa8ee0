#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_tcp.h"

namespace rz::test {

// A loopback relay that cuts connections as a dropped network or a restarted server would, in one
// of two ways:
//  - to a MySQL server, given a marker: it ends one session right before the first command that
//    the client sends after the statement whose text holds the marker (and after that
//    statement's own execution); every other connection, those opened afterwards included, is
//    passed on untouched;
//  - to an HTTP server, given a StreamCut: a weak line. The server's bytes reach the client at
//    most bytesPerSecond (0: as fast as they come), and each connection ends once cutAfter of
//    them have passed (0: never; with cuts, only the first cuts connections are); after
//    connections of them (0: any number) the line is down and
//    every later connection is closed at once. It counts what it passed, so that a test sees
//    whether any byte went twice.
class CuttingRelay {
 public:
  struct StreamCut {
    std::size_t cutAfter = 0;
    std::size_t bytesPerSecond = 0;
    int connections = 0;
    int cuts = 0;
  };

  CuttingRelay(std::string host, int port, std::string marker);
  CuttingRelay(std::string host, int port, StreamCut stream);
  ~CuttingRelay();
  CuttingRelay(const CuttingRelay&) = delete;
  CuttingRelay& operator=(const CuttingRelay&) = delete;

  int Port() const { return port_; }
  bool Cut() const { return cut_; }

  // HTTP: the connections relayed so far, the server's bytes passed on them, and of those the
  // bytes of the answers' bodies (what followed the blank line after each answer's headers).
  int Connections() const { return connections_; }
  std::uint64_t Passed() const { return passed_; }
  std::uint64_t BodyBytes() const { return bodyBytes_; }

  // HTTP: each connection that has ended, with the path its request asked for, whether it asked
  // for a range, and the body bytes the relay passed on it.
  struct Exchange {
    std::string path;
    bool ranged = false;
    std::uint64_t bodyBytes = 0;
  };
  std::vector<Exchange> Exchanges() const {
    const std::lock_guard<std::mutex> guard(exchangesLock_);
    return exchanges_;
  }

 private:
  void AcceptLoop();
  void Relay(TcpSocket client);
  void RelayStream(TcpSocket client);

  std::string host_;
  int serverPort_;
  std::string marker_;
  bool stream_ = false;
  StreamCut streamCut_{};
  TcpSocket listener_;
  int port_ = 0;
  std::atomic<bool> cut_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<std::uint64_t> passed_{0};
  std::atomic<std::uint64_t> bodyBytes_{0};
  mutable std::mutex exchangesLock_;
  std::vector<Exchange> exchanges_;
  std::mutex lock_;
  std::vector<std::thread> sessions_;
  std::thread acceptor_;
};

}  // namespace rz::test
