#include "cutting_relay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>

namespace rz::test {
namespace {

// Commands of the client that belong to the statement prepared before them.
constexpr unsigned char kStatementExecute = 0x17;
constexpr unsigned char kStatementClose = 0x19;
// Commands that carry a statement's text.
constexpr unsigned char kQuery = 0x03;
constexpr unsigned char kStatementPrepare = 0x16;

}  // namespace

CuttingRelay::CuttingRelay(std::string host, int port, std::string marker)
    : host_(std::move(host)),
      serverPort_(port),
      marker_(std::move(marker)),
      listener_(TcpSocket::Listen(16)),
      port_(listener_.Port()) {
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

CuttingRelay::CuttingRelay(std::string host, int port, StreamCut stream)
    : host_(std::move(host)),
      serverPort_(port),
      stream_(true),
      streamCut_(stream),
      listener_(TcpSocket::Listen(16)),
      port_(listener_.Port()) {
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

CuttingRelay::~CuttingRelay() {
  stop_ = true;
  // A connection of our own wakes the accepting thread.
  TcpSocket::Connect("127.0.0.1", port_);
  acceptor_.join();
  const std::lock_guard<std::mutex> guard(lock_);
  for (std::thread& session : sessions_) session.join();
}

void CuttingRelay::AcceptLoop() {
  while (!stop_) {
    TcpSocket client = listener_.Accept();
    if (stop_ || !client) return;
    const std::lock_guard<std::mutex> guard(lock_);
    sessions_.emplace_back([this, connection = std::move(client)]() mutable {
      if (stream_) {
        RelayStream(std::move(connection));
      } else {
        Relay(std::move(connection));
      }
    });
  }
}

void CuttingRelay::Relay(TcpSocket client) {
  const TcpSocket server = TcpSocket::Connect(host_, serverPort_);
  if (!server) return;
  // The client's bytes are passed on a whole packet at a time, so that a command can be held
  // back: 3 bytes of length, 1 of sequence, the payload. A command starts at sequence 0.
  std::string pending;
  bool markerSeen = false;
  while (!stop_) {
    const auto [fromClient, fromServer] =
        TcpSocket::Readable(client, server, std::chrono::milliseconds(20));
    char buffer[16384];
    if (fromServer) {
      const long got = server.Receive(buffer, sizeof buffer);
      if (got <= 0 || !client.SendAll(buffer, static_cast<std::size_t>(got))) return;
    }
    if (!fromClient) continue;
    const long got = client.Receive(buffer, sizeof buffer);
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
    while (pending.size() >= 4) {
      const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(pending[at]); };
      const std::size_t length = byte(0) | (byte(1) << 8) | (byte(2) << 16);
      if (pending.size() < 4 + length) break;
      if (byte(3) == 0 && length > 0 && !cut_) {
        const unsigned char command = byte(4);
        if (markerSeen && command != kStatementExecute && command != kStatementClose) {
          cut_ = true;
          return;  // both connections close here
        }
        if ((command == kQuery || command == kStatementPrepare) &&
            pending.substr(5, length - 1).find(marker_) != std::string::npos) {
          markerSeen = true;
        }
      }
      if (!server.SendAll(pending.data(), 4 + length)) return;
      pending.erase(0, 4 + length);
    }
  }
}

void CuttingRelay::RelayStream(TcpSocket client) {
  if (streamCut_.connections > 0 && connections_ >= streamCut_.connections) return;
  const TcpSocket server = TcpSocket::Connect(host_, serverPort_);
  if (!server) return;
  const int number = ++connections_;
  const std::size_t cutAfter =
      streamCut_.cuts == 0 || number <= streamCut_.cuts ? streamCut_.cutAfter : 0;
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t sent = 0;
  // The end of the headers may come split over two reads: the last bytes of the headers so far.
  std::string headerTail;
  bool inBody = false;
  // What the connection was, noted however it ends.
  struct Noted {
    CuttingRelay& relay;
    Exchange exchange;
    ~Noted() {
      const std::lock_guard<std::mutex> guard(relay.exchangesLock_);
      relay.exchanges_.push_back(exchange);
    }
  } noted{*this, {}};
  std::string request;
  while (!stop_) {
    const auto [fromClient, fromServer] =
        TcpSocket::Readable(client, server, std::chrono::milliseconds(20));
    char buffer[16384];
    if (fromClient) {
      const long got = client.Receive(buffer, sizeof buffer);
      if (got <= 0 || !server.SendAll(buffer, static_cast<std::size_t>(got))) return;
      if (noted.exchange.path.empty() && request.size() < 8192) {
        request.append(buffer, static_cast<std::size_t>(got));
        if (request.find("\r\n\r\n") != std::string::npos) {
          const std::size_t start = request.find(' ') + 1;
          noted.exchange.path = request.substr(start, request.find(' ', start) - start);
          std::string lower = request;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          noted.exchange.ranged = lower.find("\r\nrange:") != std::string::npos;
        }
      }
    }
    if (!fromServer) continue;
    std::size_t room = sizeof buffer;
    if (cutAfter > 0) room = std::min<std::size_t>(room, cutAfter - sent);
    if (streamCut_.bytesPerSecond > 0)
      room = std::min<std::size_t>(room, streamCut_.bytesPerSecond / 20 + 1);
    const long got = server.Receive(buffer, room);
    if (got <= 0) return;
    const auto count = static_cast<std::size_t>(got);
    if (streamCut_.bytesPerSecond > 0) {
      // Sent no sooner than the line's rate allows since the connection began.
      std::this_thread::sleep_until(started + std::chrono::microseconds((sent + count) * 1000000 /
                                                                        streamCut_.bytesPerSecond));
    }
    if (!client.SendAll(buffer, count)) return;
    sent += count;
    passed_ += count;
    if (inBody) {
      bodyBytes_ += count;
      noted.exchange.bodyBytes += count;
    } else {
      headerTail.append(buffer, count);
      const std::size_t end = headerTail.find("\r\n\r\n");
      if (end != std::string::npos) {
        inBody = true;
        bodyBytes_ += headerTail.size() - end - 4;
        noted.exchange.bodyBytes += headerTail.size() - end - 4;
      } else if (headerTail.size() > 3) {
        headerTail.erase(0, headerTail.size() - 3);
      }
    }
    if (cutAfter > 0 && sent >= cutAfter) {
      cut_ = true;
      return;  // both connections close here
    }
  }
}

}  // namespace rz::test
