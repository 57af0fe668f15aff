#include "platform/replace_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace platform {

namespace {

/// Readable by everyone, as a collector that runs as a user of its own reads it.
constexpr mode_t kReplacementMode = 0644;

/// The end of the temporary file's name after its random part.
constexpr std::string_view kTemporarySuffix = ".tmp";

// Writes the whole text; false with errno set when a write fails.
bool write_whole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The file's contents, its mode and its data on the disk, the file closed; false with errno set
// when a step fails.
bool fill(int fd, std::string_view contents) {
  const bool filled =
      ::fchmod(fd, kReplacementMode) == 0 && write_whole(fd, contents) && ::fsync(fd) == 0;
  const int error = errno;
  // A failed close can be the first report of a failed write.
  if (::close(fd) != 0 && filled) {
    return false;
  }
  errno = error;
  return filled;
}

}  // namespace

std::optional<std::string> replace_file(const std::string& path, std::string_view contents) {
  // A name that no other file has, made and opened at once (O_EXCL), so that nothing that
  // stands in the folder is followed or overwritten.
  std::string temporary = path + ".XXXXXX" + std::string(kTemporarySuffix);
  const int fd =
      ::mkostemps(temporary.data(), static_cast<int>(kTemporarySuffix.size()), O_CLOEXEC);
  if (fd < 0) {
    return os_error_text(errno);
  }
  if (!fill(fd, contents) || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return os_error_text(error);
  }
  return std::nullopt;
}

}  // namespace platform
