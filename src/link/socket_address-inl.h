// Conversions between PanelAddress and the BSD socket address structures, which POSIX sockets
// and Winsock share. Included by the platform socket layers after their own socket headers.
#pragma once

#include <cstring>
#include <optional>

#include "link/address.h"

namespace net {

namespace {

/// A socket address in the platform's storage, and its length in bytes.
struct SocketAddress {
  sockaddr_storage storage{};
  int length = 0;
};

inline SocketAddress to_socket_address(const PanelAddress& address) {
  SocketAddress out;
  if (address.ipv6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(address.port);
    std::memcpy(&v6.sin6_addr, address.ip.data(), 16);
    v6.sin6_scope_id = address.scope_id;
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
  } else {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(address.port);
    std::memcpy(&v4.sin_addr, address.ip.data(), 4);
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
  }
  return out;
}

/// The address and port of an IPv4 or IPv6 socket address; nothing for another family.
inline std::optional<PanelAddress> from_socket_address(const sockaddr* address) {
  PanelAddress out;
  if (address->sa_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, address, sizeof v4);
    std::memcpy(out.ip.data(), &v4.sin_addr, 4);
    out.port = ntohs(v4.sin_port);
    return out;
  }
  if (address->sa_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, address, sizeof v6);
    out.ipv6 = true;
    std::memcpy(out.ip.data(), &v6.sin6_addr, 16);
    out.port = ntohs(v6.sin6_port);
    out.scope_id = v6.sin6_scope_id;
    return out;
  }
  return std::nullopt;
}

}  // namespace

}  // namespace net
