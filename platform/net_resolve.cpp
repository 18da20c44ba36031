// Resolving names is the same call on both systems.

#include <cstring>

#include "platform/net.h"
#include "platform/net_system.h"

namespace net {

std::vector<cAddress> Resolve(const std::string& Host, int Port, bool OnlyIPv4) {
  Start();
  addrinfo Hints{};
  Hints.ai_family = OnlyIPv4 ? AF_INET : AF_UNSPEC;
  // Without a socket type, getaddrinfo may list an address once for each type it supports.
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  std::vector<cAddress> Addresses;
  if (getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &Found) != 0) return {};
  // IPv4 addresses first.
  for (int Pass = 0; Pass < 2; ++Pass)
    for (const addrinfo* A = Found; A; A = A->ai_next) {
      bool IPv4 = A->ai_family == AF_INET;
      // Pass 0 takes IPv4 and pass 1 the rest, each in the system's order: v6a, v4a, v6b becomes
      // v4a, v6a, v6b.
      if (IPv4 != (Pass == 0) || A->ai_addrlen > sizeof(cAddress::Bytes)) continue;
      cAddress Address;
      // Copied out, since freeaddrinfo releases the list below.
      std::memcpy(Address.Bytes, A->ai_addr, A->ai_addrlen);
      Address.Length = static_cast<int>(A->ai_addrlen);
      Address.IPv4 = IPv4;
      Addresses.push_back(Address);
    }
  freeaddrinfo(Found);
  return Addresses;
}

}  // namespace net
