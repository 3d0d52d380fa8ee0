/*
 * Wraps one stream socket per object as a uintptr_t handle, which keeps the Winsock and posix
 * types out of the class. Listen and Connect make a handle, Accept draws connections from a
 * listener, and the destructor closes what the object holds. Reads and sends go straight to the
 * blocking system calls; Readable waits with a time limit, so a loop that must also notice other
 * events asks it before Receive.
 */
#include "loopback_tcp.h"

#include <algorithm>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace rz::test {
namespace {

#ifdef _WIN32
using Native = SOCKET;
using Length = int;

// Winsock serves a process only after WSAStartup; once is enough for all of the tests.
void StartSockets() {
  // The static runs its initializer once, even with several threads arriving together. A failed
  // start is remembered too: later calls throw without another try.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("WSAStartup failed");
}

void CloseNative(Native socket) { closesocket(socket); }
#else
using Native = int;
using Length = socklen_t;

void StartSockets() {}

void CloseNative(Native socket) { close(socket); }
#endif

Native ToNative(std::uintptr_t handle) { return static_cast<Native>(handle); }

// A failed posix call returns -1, which converts to all one bits and so equals kInvalid, as
// Winsock's INVALID_SOCKET does. The bool test relies on this.
std::uintptr_t FromNative(Native socket) { return static_cast<std::uintptr_t>(socket); }

sockaddr_in Address(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // Takes dotted numbers and looks up no names, so "localhost" throws.
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + host);
  }
  return address;
}

}  // namespace

TcpSocket::~TcpSocket() {
  if (handle_ != kInvalid) CloseNative(ToNative(handle_));
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // The old socket is closed before its handle is overwritten, or it would leak.
    if (handle_ != kInvalid) CloseNative(ToNative(handle_));
    handle_ = std::exchange(other.handle_, kInvalid);
  }
  return *this;
}

TcpSocket TcpSocket::Listen(int backlog) {
  StartSockets();
  TcpSocket listener(FromNative(socket(AF_INET, SOCK_STREAM, 0)));
  // Port 0 lets the system choose; Port() reads the choice back after bind.
  sockaddr_in address = Address("127.0.0.1", 0);
  const Native native = ToNative(listener.handle_);
  if (!listener || bind(native, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(native, backlog) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  return listener;
}

TcpSocket TcpSocket::Connect(const std::string& host, int port) {
  StartSockets();
  TcpSocket connection(FromNative(socket(AF_INET, SOCK_STREAM, 0)));
  if (!connection) throw std::runtime_error("cannot make a socket");
  sockaddr_in address = Address(host, port);
  if (connect(ToNative(connection.handle_), reinterpret_cast<sockaddr*>(&address),
              sizeof address) != 0) {
    // The failed socket closes as connection goes out of scope. A malformed host throws instead of
    // returning empty.
    return TcpSocket();
  }
  return connection;
}

int TcpSocket::Port() const {
  sockaddr_in address{};
  Length length = sizeof address;
  if (getsockname(ToNative(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("getsockname failed");
  }
  return ntohs(address.sin_port);
}

TcpSocket TcpSocket::Accept() const {
  return TcpSocket(FromNative(accept(ToNative(handle_), nullptr, nullptr)));
}

long TcpSocket::Receive(char* buffer, std::size_t size) const {
  // Winsock takes an int length, so a larger size is cut to 1 MiB before the narrowing.
  const int room = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
  return static_cast<long>(recv(ToNative(handle_), buffer, room, 0));
}

// One send may take only part of the data, so the loop advances by what was taken. 2,500,000 bytes
// need at least three sends: 1,048,576 twice, then 402,848. False can follow a partial delivery.
bool TcpSocket::SendAll(const char* data, std::size_t size) const {
  while (size > 0) {
    const int piece = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
    const long sent = static_cast<long>(send(ToNative(handle_), data, piece, 0));
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::pair<bool, bool> TcpSocket::Readable(const TcpSocket& first, const TcpSocket& second,
                                          std::chrono::milliseconds wait) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(ToNative(first.handle_), &readable);
  FD_SET(ToNative(second.handle_), &readable);
  timeval limit{};
  limit.tv_sec = static_cast<long>(wait.count() / 1000);
  // 1500 ms becomes 1 s and 500,000 us.
  limit.tv_usec = static_cast<long>(wait.count() % 1000 * 1000);
  // The first argument counts descriptors on posix; Winsock ignores it.
  const int count =
      static_cast<int>(std::max(ToNative(first.handle_), ToNative(second.handle_))) + 1;
  // A timeout and a failed select both read as nothing ready.
  if (select(count, &readable, nullptr, nullptr, &limit) <= 0) return {false, false};
  return {FD_ISSET(ToNative(first.handle_), &readable) != 0,
          FD_ISSET(ToNative(second.handle_), &readable) != 0};
}

}  // namespace rz::test
