#include "lumenpanel/sockets.h"

namespace lumenpanel {

void prepare_listener(tcp::acceptor& acceptor) {
  // Without it, a restart on the same port fails while the old connections are in TIME_WAIT.
  // POSIX never lets two listeners share a port this way.
  boost::system::error_code ignored;
  acceptor.set_option(tcp::acceptor::reuse_address(true), ignored);
}

}  // namespace lumenpanel
