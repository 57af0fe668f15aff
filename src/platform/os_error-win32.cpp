/*
 * Turns Windows error codes into trimmed messages and reads the calling thread's last error.
 */
#include <windows.h>

#include "text/format.h"

#include "platform/os_error.h"
#include "platform/wide-win32.h"

namespace platform {

std::string os_error_text(int code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address through the pointer argument, hence the
  // cast; LocalFree releases it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message = length > 0 ? narrow(std::wstring_view(buffer, length)) : "";
  LocalFree(buffer);
  // System messages usually end in a line break, which would separate the text from the code
  // appended below.
  while (!message.empty() && (message.back() == ' ' || message.back() == '\r' ||
                              message.back() == '\n' || message.back() == '\t')) {
    message.pop_back();
  }
  if (message.empty()) {
    message = "Unknown error";
  }
  return fmt::format("{} (os error {})", message, code);
}

int last_os_error() {
  return static_cast<int>(GetLastError());
}

}  // namespace platform
