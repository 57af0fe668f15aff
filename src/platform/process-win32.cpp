#include <windows.h>

#include "platform/process.h"
#include "platform/wide-win32.h"
#include "platform/write_all-win32.h"

namespace platform {

namespace {

// A console shows UTF-16 correctly only through WriteConsoleW; a pipe, a file or the null
// device gets the bytes as they are. The console's mode is left alone.
void write_stream(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return;
  }
  if (GetFileType(handle) == FILE_TYPE_CHAR) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
      return;
    }
  }
  write_all(handle, text);
}

// A console, recognised as the output layer recognises it, without querying its mode.
bool is_console(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR;
}

}  // namespace

void secure_standard_streams() {
  // A standard handle that is not open is forgotten, so that a file or socket opened later with
  // the same value never receives the stream's output; writes to it are dropped.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      continue;
    }
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      SetStdHandle(which, nullptr);
    }
  }
}

void write_stdout(std::string_view text) {
  write_stream(STD_OUTPUT_HANDLE, text);
}

void write_stderr(std::string_view text) {
  write_stream(STD_ERROR_HANDLE, text);
}

bool stdout_is_terminal() {
  return is_console(STD_OUTPUT_HANDLE);
}

bool stderr_is_terminal() {
  return is_console(STD_ERROR_HANDLE);
}

}  // namespace platform
