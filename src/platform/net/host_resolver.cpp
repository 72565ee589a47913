#include "platform/net/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace qv::net::host {

bool ParseIpv4(const char* text, std::uint8_t out[4]) { return ::inet_pton(AF_INET, text, out) == 1; }

bool ParseIpv6(const char* text, std::uint8_t out[16]) { return ::inet_pton(AF_INET6, text, out) == 1; }

Lookup ReverseLookup(const std::uint8_t* address, std::size_t length, std::string* name) {
  sockaddr_storage storage{};
  socklen_t size = 0;
  if (length == 4) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    std::memcpy(&in->sin_addr, address, 4);
    size = sizeof(sockaddr_in);
  } else if (length == 16) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    std::memcpy(&in6->sin6_addr, address, 16);
    size = sizeof(sockaddr_in6);
  } else {
    return Lookup::kFailed;
  }
  char host[NI_MAXHOST] = {};
  int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&storage), size, host, sizeof host, nullptr, 0, NI_NAMEREQD);
  switch (rc) {
    case 0: *name = host; return Lookup::kFound;
    case EAI_NONAME: return Lookup::kNotFound;
    case EAI_AGAIN: return Lookup::kTryAgain;
    default: return Lookup::kFailed;
  }
}

}  // namespace qv::net::host
