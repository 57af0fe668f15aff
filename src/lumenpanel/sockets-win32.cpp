#include "lumenpanel/sockets.h"

namespace lumenpanel {

void prepare_listener(tcp::acceptor& /*acceptor*/) {
  // Windows binds a port that closed connections linger on without help, and its SO_REUSEADDR
  // would instead let two listeners share the port.
}

}  // namespace lumenpanel
