#include <windows.h>

#include <array>

#include "text/format.h"

#include "platform/os_error.h"
#include "platform/read_input.h"
#include "platform/wide-win32.h"

namespace platform {

namespace {

InputBytes read_all(HANDLE handle, std::size_t limit) {
  std::string bytes;
  // Left uninitialized: each read fills what it returns, and a short input touches one page of
  // the buffer, not sixteen.
  std::array<char, 65536> chunk;
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr)) {
      const DWORD error = GetLastError();
      // A pipe whose writer has closed it ends the input.
      if (error == ERROR_BROKEN_PIPE) {
        return {std::move(bytes), {}};
      }
      return {std::nullopt, os_error_text(static_cast<int>(error))};
    }
    if (count == 0) {
      return {std::move(bytes), {}};
    }
    if (bytes.size() + count > limit) {
      return {std::nullopt, fmt::format("larger than {} bytes", limit)};
    }
    bytes.append(chunk.data(), count);
  }
}

}  // namespace

InputBytes read_input(const std::string& path, std::size_t limit) {
  if (path == kStandardInputName) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
      return {std::string(), {}};
    }
    return read_all(input, limit);
  }
  const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {std::nullopt, os_error_text(last_os_error())};
  }
  auto read = read_all(file, limit);
  CloseHandle(file);
  return read;
}

}  // namespace platform
