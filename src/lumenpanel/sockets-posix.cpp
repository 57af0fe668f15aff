#include <sys/resource.h>

#include <algorithm>

#include "lumenpanel/sockets.h"

void allow_open_sockets(std::size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= count) {
    return;
  }
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY ? count : std::min<rlim_t>(count, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void prepare_listener(tcp::acceptor& acceptor) {
  // Without it, a restart on the same port fails while the old connections are in TIME_WAIT.
  // POSIX never lets two listeners share a port this way.
  boost::system::error_code ignored;
  acceptor.set_option(tcp::acceptor::reuse_address(true), ignored);
}
