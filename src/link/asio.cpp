/*
 * Converts addresses both ways between PanelAddress and Boost.Asio's endpoints, byte for byte in
 * network order, carrying the port and, for IPv6, the zone index.
 */
#include "link/asio.h"

#include <algorithm>

namespace net {

tcp::endpoint endpoint_of(const PanelAddress& address) {
  if (address.ipv6) {
    asio::ip::address_v6::bytes_type bytes{};
    std::copy(address.ip.begin(), address.ip.end(), bytes.begin());
    return {asio::ip::address_v6(bytes, address.scope_id), address.port};
  }
  asio::ip::address_v4::bytes_type bytes{};
  // bytes_type holds four bytes for IPv4, so only the first four of the 16 are read.
  std::copy_n(address.ip.begin(), bytes.size(), bytes.begin());
  return {asio::ip::address_v4(bytes), address.port};
}

PanelAddress address_of(const tcp::endpoint& endpoint) {
  PanelAddress address;
  address.port = endpoint.port();
  if (endpoint.address().is_v6()) {
    const asio::ip::address_v6 v6 = endpoint.address().to_v6();
    const auto bytes = v6.to_bytes();
    address.ipv6 = true;
    std::copy(bytes.begin(), bytes.end(), address.ip.begin());
    address.scope_id = static_cast<std::uint32_t>(v6.scope_id());
  } else {
    const auto bytes = endpoint.address().to_v4().to_bytes();
    // The other 12 bytes stay zero from PanelAddress's initializer, so equal endpoints give equal
    // addresses and hashes.
    std::copy(bytes.begin(), bytes.end(), address.ip.begin());
  }
  return address;
}

}  // namespace net
