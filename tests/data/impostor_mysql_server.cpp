#include "impostor_mysql_server.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace rz::test {
namespace {

constexpr auto kWait = std::chrono::seconds(10);

// One protocol packet: three bytes of length, the sequence number, the payload.
std::string Packet(std::uint8_t sequence, const std::string& payload) {
  std::string packet;
  const auto size = static_cast<std::uint32_t>(payload.size());
  packet += static_cast<char>(size & 0xFF);
  packet += static_cast<char>((size >> 8) & 0xFF);
  packet += static_cast<char>((size >> 16) & 0xFF);
  packet += static_cast<char>(sequence);
  return packet + payload;
}

// Reads one packet whole, keeping its bytes in received; nothing when the client ends the
// connection or sends nothing within the wait.
std::optional<std::string> ReadPacket(const TcpSocket& client, std::string& received) {
  std::string bytes;
  std::size_t wanted = 4;
  while (bytes.size() < wanted) {
    if (!TcpSocket::Readable(client, client, kWait).first) return std::nullopt;
    char buffer[4096];
    const long got = client.Receive(buffer, std::min(sizeof buffer, wanted - bytes.size()));
    if (got <= 0) return std::nullopt;
    bytes.append(buffer, static_cast<std::size_t>(got));
    received.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() == 4) {
      wanted =
          4 + (static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
               static_cast<unsigned char>(bytes[2]) << 16);
    }
  }
  return bytes.substr(4);
}

// The greeting of a MySQL 5.5-style server that offers the ordinary challenge method.
std::string Greeting() {
  std::string payload;
  payload += '\x0A';  // protocol 10
  payload += std::string("5.5.5-10.11.0-MariaDB") + '\0';
  payload += std::string("\x01\x00\x00\x00", 4);  // connection id
  payload += "abcdefgh";                          // challenge, first part
  payload += '\0';                                // filler
  payload += std::string("\x0F\xA2", 2);          // capabilities, low
  payload += '\x21';                              // utf8
  payload += std::string("\x02\x00", 2);          // status: autocommit
  payload += std::string("\x2A\x00", 2);          // capabilities, high
  payload += '\x15';                              // challenge length
  payload += std::string(10, '\0');               // reserved
  payload += std::string("ijklmnopqrst") + '\0';  // challenge, second part
  payload += std::string("mysql_native_password") + '\0';
  return payload;
}

std::string AccessDenied() {
  return std::string("\xFF\x15\x04", 3) + "#28000" + "Access denied";  // 1045
}

}  // namespace

ImpostorMysqlServer::ImpostorMysqlServer(std::string method)
    : method_(std::move(method)), listener_(TcpSocket::Listen(1)), port_(listener_.Port()) {
  thread_ = std::thread([this] { Serve(); });
}

ImpostorMysqlServer::~ImpostorMysqlServer() {
  if (thread_.joinable()) thread_.join();
}

std::string ImpostorMysqlServer::Received() {
  if (thread_.joinable()) thread_.join();
  return received_;
}

bool ImpostorMysqlServer::AnsweredTheSwitch() {
  if (thread_.joinable()) thread_.join();
  return answeredSwitch_;
}

void ImpostorMysqlServer::Serve() {
  if (!TcpSocket::Readable(listener_, listener_, kWait).first) return;
  const TcpSocket client = listener_.Accept();
  if (!client) return;
  const std::string greeting = Greeting();
  if (!client.SendAll(Packet(0, greeting).data(), 4 + greeting.size())) return;
  if (!ReadPacket(client, received_)) return;
  // The switch: the method's name and its data, for PAM's dialog the question for the password
  // (type 4), which the client answers with the password it was given.
  const std::string data = method_ == "dialog" ? std::string("\x04Password: ")
                                               : "uvwxyzABCDEFGHIJKLMN" + std::string(1, '\0');
  const std::string change = '\xFE' + method_ + '\0' + data;
  if (!client.SendAll(Packet(2, change).data(), 4 + change.size())) return;
  if (ReadPacket(client, received_)) answeredSwitch_ = true;
  const std::string denied = AccessDenied();
  client.SendAll(Packet(4, denied).data(), 4 + denied.size());
  // Whatever else comes until the client hangs up.
  while (ReadPacket(client, received_)) {
  }
}

}  // namespace rz::test
