#include <winsock2.h>

#include "link/asio.h"

namespace net {

bool out_of_descriptors(const boost::system::error_code& error) {
  // Winsock runs short of sockets as WSAEMFILE, and of the memory it makes them from as
  // WSAENOBUFS.
  return error.category() == boost::system::system_category() &&
         (error.value() == WSAEMFILE || error.value() == WSAENOBUFS);
}

}  // namespace net
