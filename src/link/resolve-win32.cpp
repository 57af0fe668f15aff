#include <winsock2.h>
#include <ws2tcpip.h>

#include "link/address.h"
#include "link/socket_address-inl.h"
#include "link/winsock-win32.h"
#include "platform/os_error.h"
#include "platform/wide-win32.h"

namespace net {

Resolution lookup_host(const std::string& host, std::uint16_t port, bool numeric_only) {
  // Some resolvers take the brackets off any address, so "[127.0.0.1]" would stand for an IPv4
  // literal. No host name holds a bracket: it is answered as an unknown host.
  if (host.find_first_of("[]") != std::string::npos) {
    return platform::os_error_text(WSAHOST_NOT_FOUND);
  }
  start_winsock();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = numeric_only ? AI_NUMERICHOST : 0;
  ADDRINFOW* list = nullptr;
  const int status = GetAddrInfoW(platform::widen(host).c_str(), nullptr, &hints, &list);
  if (status != 0) {
    return platform::os_error_text(status);
  }
  std::vector<PanelAddress> addresses;
  for (const ADDRINFOW* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (auto address = from_socket_address(entry->ai_addr)) {
      address->port = port;
      addresses.push_back(*address);
    }
  }
  FreeAddrInfoW(list);
  return addresses;
}

}  // namespace net
