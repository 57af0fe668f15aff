// The number of files and sockets a process may hold open.
#pragma once

#include <cstddef>

namespace platform {

/// Lets the process hold at least `count` open files and sockets where the platform limits
/// them, as far as the system allows; what then fails to open reports the shortfall itself.
void allow_open_files(std::size_t count);

}  // namespace platform
