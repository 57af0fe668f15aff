#include "lumenpanel/sockets.h"

void allow_open_sockets(std::size_t /*count*/) {
  // Windows sets no per-process limit on sockets below what the simulator can use.
}

void prepare_listener(tcp::acceptor& acceptor) {
  // Windows binds a port in TIME_WAIT without help; its SO_REUSEADDR would instead let another
  // program take over the port, which exclusive use prevents.
  const BOOL on = TRUE;
  ::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&on), sizeof on);
}
