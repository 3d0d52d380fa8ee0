#include "platform/posix/loopback_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace rz::platform::posix {
namespace {

struct AddressesFreer {
  void operator()(addrinfo* addresses) const { freeaddrinfo(addresses); }
};

}  // namespace

bool ResolvesToLoopbackOnly(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &raw) != 0 || raw == nullptr) return false;
  const std::unique_ptr<addrinfo, AddressesFreer> found(raw);
  for (const addrinfo* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      if ((ntohl(ipv4->sin_addr.s_addr) >> 24) != 127) return false;
    } else if (entry->ai_family != AF_INET6 ||
               !IN6_IS_ADDR_LOOPBACK(
                   &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr)) {
      return false;
    }
  }
  return true;
}

}  // namespace rz::platform::posix
