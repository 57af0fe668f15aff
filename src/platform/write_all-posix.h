// Writing a whole text to a file descriptor, shared by the POSIX output layers.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace platform {

/// Hands the whole text to `fd`; a partial write continues, a failed one drops the rest.
inline void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace platform
