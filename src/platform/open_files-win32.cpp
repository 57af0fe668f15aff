#include "platform/open_files.h"

namespace platform {

std::optional<std::size_t> allow_open_files(std::size_t /*count*/) {
  // Windows sets no per-process limit on sockets below what the programs can use.
  return std::nullopt;
}

}  // namespace platform
