#include "platform/posix/connection_watchdog.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

namespace rz::platform::posix {
namespace {

constexpr std::chrono::milliseconds kLookEvery{500};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::optional<int> PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return std::nullopt;
}

std::string PeerText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  const void* raw =
      address.ss_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  inet_ntop(address.ss_family, raw, text, sizeof text);
  return std::string(text) + ":" + std::to_string(PortOf(address).value_or(0));
}

// The connection a descriptor holds to the local port, as "fd peer"; nothing for a descriptor
// that is not one (a file, the listening socket, a connection to another port).
std::optional<std::string> ConnectionTo(int fd, int port) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || PortOf(local) != port) {
    return std::nullopt;
  }
  sockaddr_storage peer{};
  size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return std::nullopt;
  return std::to_string(fd) + " " + PeerText(peer);
}

}  // namespace

ConnectionWatchdog::ConnectionWatchdog(int port, std::chrono::seconds limit)
    : port_(port), limit_(limit), thread_([this] { Watch(); }) {}

ConnectionWatchdog::~ConnectionWatchdog() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ConnectionWatchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kLookEvery, [this] { return stopping_; })) {
    CutThoseOverTheLimit();
  }
}

void ConnectionWatchdog::CutThoseOverTheLimit() {
  const std::unique_ptr<DIR, DirCloser> folder(opendir("/proc/self/fd"));
  if (!folder) return;
  const auto now = std::chrono::steady_clock::now();
  std::set<std::string> present;
  while (const dirent* entry = readdir(folder.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(folder.get())) continue;
    const std::optional<std::string> connection = ConnectionTo(static_cast<int>(fd), port_);
    if (!connection) continue;
    present.insert(*connection);
    const auto [first, added] = seen_.emplace(*connection, now);
    if (added || now - first->second <= limit_) continue;
    // Through a second descriptor of its own, on which the connection is made sure of again:
    // the server's thread may have closed the number meanwhile and another connection taken it.
    const int held = fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
    if (held < 0) continue;
    const std::optional<std::string> again = ConnectionTo(held, port_);
    // The server's thread sees its reads fail and closes the connection as after any error.
    if (again && again->substr(again->find(' ')) == connection->substr(connection->find(' '))) {
      shutdown(held, SHUT_RDWR);
    }
    close(held);
  }
  for (auto it = seen_.begin(); it != seen_.end();) {
    it = present.count(it->first) != 0 ? std::next(it) : seen_.erase(it);
  }
}

}  // namespace rz::platform::posix
