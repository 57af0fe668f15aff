// The number of files and sockets a process may hold open.
#pragma once

#include <cstddef>
#include <optional>

namespace platform {

/// Lets the process hold at least `count` open files and sockets where the platform limits
/// them, as far as the system allows; what then fails to open reports the shortfall itself.
/// The result is the limit then in force, or nothing where the platform sets none.
std::optional<std::size_t> allow_open_files(std::size_t count);

/// How many of the process's descriptors numbered below `limit` are open: each is asked in
/// turn, so this is for a low limit. Zero where the platform numbers none.
std::size_t files_open_below(std::size_t limit);

}  // namespace platform
