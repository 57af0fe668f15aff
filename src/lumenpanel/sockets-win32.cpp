#include "lumenpanel/sockets.h"

#include <winsock2.h>

namespace lumenpanel {

void prepare_listener(tcp::acceptor& /*acceptor*/) {
  // Windows binds a port that closed connections linger on without help, and its SO_REUSEADDR
  // would instead let two listeners share the port.
}

bool out_of_descriptors(const boost::system::error_code& error) {
  // Winsock runs short of sockets as WSAEMFILE, and of the memory it makes them from as
  // WSAENOBUFS.
  return error.category() == boost::system::system_category() &&
         (error.value() == WSAEMFILE || error.value() == WSAENOBUFS);
}

}  // namespace lumenpanel
