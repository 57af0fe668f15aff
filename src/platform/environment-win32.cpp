/*
 * Looks a variable up in two calls, one for the size and one for the value.
 */
#include <windows.h>

#include <vector>

#include "platform/environment.h"
#include "platform/wide-win32.h"

namespace platform {

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = widen(name);
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // Only this error means unset; another zero result counts as an empty value.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  // The size includes the terminating null, the later length does not: "abc" gives 4, then 3.
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  return narrow(std::wstring_view(value.data(), length));
}

}  // namespace platform
