#pragma once

#include <string>
#include <thread>

#include "loopback_tcp.h"

// A server on loopback that answers the first connection as a MySQL server would, then asks the
// client to switch to another authentication method (a clear-text one, as a server that wants
// the password would) and keeps every byte that the client sent. It never lets the client in.
namespace rz::test {

class ImpostorMysqlServer {
 public:
  // method: the plugin name of the switch request ("mysql_clear_password", "dialog").
  explicit ImpostorMysqlServer(std::string method);
  ~ImpostorMysqlServer();
  ImpostorMysqlServer(const ImpostorMysqlServer&) = delete;
  ImpostorMysqlServer& operator=(const ImpostorMysqlServer&) = delete;

  int Port() const { return port_; }
  // Every byte the client sent, once its connection has ended (waits for that).
  std::string Received();
  // Whether the client answered the switch request at all.
  bool AnsweredTheSwitch();

 private:
  void Serve();

  std::string method_;
  TcpSocket listener_;
  int port_ = 0;
  std::string received_;
  bool answeredSwitch_ = false;
  std::thread thread_;
};

}  // namespace rz::test
