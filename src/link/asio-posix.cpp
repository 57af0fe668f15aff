#include <cerrno>

#include "link/asio.h"

namespace net {

bool out_of_descriptors(const boost::system::error_code& error) {
  // EMFILE: the process's limit; ENFILE: the system's.
  return error.category() == boost::system::system_category() &&
         (error.value() == EMFILE || error.value() == ENFILE);
}

}  // namespace net
