/*
 * Resolves a host through getaddrinfo into panel addresses in the resolver's order, or into the
 * text of its error.
 */
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

#include "link/address.h"
#include "link/socket_address-inl.h"
#include "platform/os_error.h"

namespace net {

Resolution lookup_host(const std::string& host, std::uint16_t port, bool numeric_only) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type, so that an address is not listed once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numeric_only ? AI_NUMERICHOST : 0;
  addrinfo* list = nullptr;
  const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (status != 0) {
    // EAI_SYSTEM says only that errno holds the cause.
    if (status == EAI_SYSTEM) {
      return platform::os_error_text(errno);
    }
    return std::string(::gai_strerror(status));
  }
  std::vector<PanelAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (auto address = from_socket_address(entry->ai_addr)) {
      // The lookup was given no service, so its entries carry no port.
      address->port = port;
      addresses.push_back(*address);
    }
  }
  ::freeaddrinfo(list);
  return addresses;
}

}  // namespace net
