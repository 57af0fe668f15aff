#include "lumenpanel/sockets.h"

void allow_open_sockets(std::size_t /*count*/) {
  // Windows sets no per-process limit on sockets below what the simulator can use.
}

void prepare_listener(tcp::acceptor& /*acceptor*/) {
  // Windows binds a port that closed connections linger on without help, and its SO_REUSEADDR
  // would instead let two listeners share the port.
}
