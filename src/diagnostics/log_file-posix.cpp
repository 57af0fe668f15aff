#include <fcntl.h>

#include <cerrno>

#include "diagnostics/log_file.h"
#include "platform/os_error.h"
#include "platform/write_all-posix.h"

namespace diagnostics {

std::variant<LogFile, std::string> open_for_append(const std::string& path) {
  // Non-blocking, so that a FIFO without a reader (or any file whose open waits) fails at once
  // instead of holding up the run; it changes nothing for a regular file. A symbolic link as the
  // file itself is refused: whoever may write to the log directory could otherwise point it at
  // any file that the user running this may write to. A link to the directory still works.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666);
  if (fd < 0) {
    return platform::os_error_text(errno);
  }
  return LogFile{fd};
}

void append_to_file(const LogFile& file, std::string_view text) {
  platform::write_all(static_cast<int>(file.handle), text);
}

}  // namespace diagnostics
