#include "platform/open_files.h"

namespace platform {

void allow_open_files(std::size_t /*count*/) {
  // Windows sets no per-process limit on sockets below what the programs can use.
}

}  // namespace platform
