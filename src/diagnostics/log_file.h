// The logging's platform seam: the log file, opened for appending and written line by line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace diagnostics {

/// An open log file handle; never closed, the end of the process releases it.
struct LogFile {
  std::intptr_t handle = -1;
};

/// Opens `path` for appending only, creating it when missing, never truncating it and never
/// waiting for it (on POSIX, never through a symbolic link as its last component); otherwise the
/// system's error text.
std::variant<LogFile, std::string> open_for_append(const std::string& path);

/// Hands `text` to the file in one write request; failures are ignored.
void append_to_file(const LogFile& file, std::string_view text);

}  // namespace diagnostics
