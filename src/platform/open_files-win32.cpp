#include "platform/open_files.h"

namespace platform {

std::optional<std::size_t> allow_open_files(std::size_t /*count*/) {
  // Windows sets no per-process limit on sockets below what the programs can use.
  return std::nullopt;
}

std::size_t files_open_below(std::size_t /*limit*/) {
  // Its handles are not numbered from zero below a limit: there is nothing to count.
  return 0;
}

}  // namespace platform
