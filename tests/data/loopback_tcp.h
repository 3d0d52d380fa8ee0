#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

// Plain TCP on 127.0.0.1 for tests that play a server, or sit between the client and the real
// one: BSD sockets on posix, Winsock under Wine. A socket that cannot be made is a
// std::runtime_error, so that a test never measures a relay that is not there.
namespace rz::test {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept : handle_(std::exchange(other.handle_, kInvalid)) {}
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Listens on 127.0.0.1 on a port of the system's choice.
  static TcpSocket Listen(int backlog);
  // A connection to host (an IPv4 address) and port; an empty socket when nothing answers there.
  static TcpSocket Connect(const std::string& host, int port);

  explicit operator bool() const { return handle_ != kInvalid; }
  int Port() const;
  TcpSocket Accept() const;
  // What arrived, at most size bytes: 0 at the end of the stream, less on a failure.
  long Receive(char* buffer, std::size_t size) const;
  bool SendAll(const char* data, std::size_t size) const;

  // Which of the two has something to read (or has ended) within the wait.
  static std::pair<bool, bool> Readable(const TcpSocket& first, const TcpSocket& second,
                                        std::chrono::milliseconds wait);

 private:
  static constexpr std::uintptr_t kInvalid = ~std::uintptr_t{0};
  explicit TcpSocket(std::uintptr_t handle) : handle_(handle) {}

  // A Winsock SOCKET or a posix descriptor.
  std::uintptr_t handle_ = kInvalid;
};

}  // namespace rz::test
