#include <windows.h>

#include "platform/terminal.h"

namespace platform {

std::optional<std::size_t> stderr_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !GetConsoleScreenBufferInfo(handle, &info) || info.srWindow.Right < info.srWindow.Left) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left) + 1;
}

void watch_terminal_resizes() {
  // A console tells of a resize only to a reader of its input; its size is read for each
  // redraw instead.
}

bool terminal_resized() {
  return true;
}

}  // namespace platform
