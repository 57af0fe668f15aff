// Replacing a file at once: a reader of its path finds the old contents or the new, never a part
// of them, and never the file being written, whose name is another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// Writes `contents` to a new file in the folder of `path`, named after it with ".tmp" at its
/// end, flushes it to the disk and renames it over `path`. On POSIX the file is readable by
/// everyone and writable by its owner (0644) whatever the umask; on Windows it takes the folder's
/// permissions. Returns the system's error text when a step fails, leaving `path` as it was and
/// no new file behind.
std::optional<std::string> replace_file(const std::string& path, std::string_view contents);

}  // namespace platform
