/*
 * Opens the log file through the Win32 API and passes the handle on as an integer, which each
 * append turns back into a HANDLE.
 */
#include <windows.h>

#include "diagnostics/log_file.h"
#include "platform/os_error.h"
#include "platform/wide-win32.h"
#include "platform/write_all-win32.h"

namespace diagnostics {

// Asking for FILE_APPEND_DATA without FILE_WRITE_DATA makes the system place each write at the end
// of the file, even when other processes append to it.
std::variant<LogFile, std::string> open_for_append(const std::string& path) {
  // Other processes may read, write, rename or delete the file while it is open.
  const HANDLE file = CreateFileW(platform::widen(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return platform::os_error_text(platform::last_os_error());
  }
  return LogFile{reinterpret_cast<std::intptr_t>(file)};
}

void append_to_file(const LogFile& file, std::string_view text) {
  platform::write_all(reinterpret_cast<HANDLE>(file.handle), text);
}

}  // namespace diagnostics
