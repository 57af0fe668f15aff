/*
 * Gives the logging its clock, path checks, environment and log file through Win32 calls. Paths
 * and names arrive as narrow strings and are widened for the W functions. The handle that
 * open_for_append gets travels as an integer in LogFile, and append_to_file casts it back for
 * write_all.
 */
#include <windows.h>

#include <vector>

#include "diagnostics/log_output.h"
#include "os_error.h"
#include "wide-win32.h"
#include "write_all-win32.h"

std::optional<LocalTime> local_time_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&now, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  // FILETIME counts 100-nanosecond intervals; the microseconds are those within the second.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Taken from the same reading as the fields above, since SYSTEMTIME stops at milliseconds. For
  // example, 12,345,678 ticks are 1,234,567 microseconds, of which 234,567 lie within the second.
  const int microsecond = static_cast<int>((ticks / 10) % 1'000'000);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay, local.wHour,
                   local.wMinute, local.wSecond, microsecond};
}

bool is_path_separator(char c) {
  return c == '/' || c == '\\';
}

bool directory_exists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::variant<LogFile, std::string> open_for_append(const std::string& path) {
  // Other processes may read, write, rename or delete the file while it is open.
  const HANDLE file = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return os_error_text(last_os_error());
  }
  return LogFile{reinterpret_cast<std::intptr_t>(file)};
}

void append_to_file(const LogFile& file, std::string_view text) {
  write_all(reinterpret_cast<HANDLE>(file.handle), text);
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = widen(name);
  // Without a buffer the call returns the room needed, terminating null included: 4 for "abc". The
  // second call then returns 3, which keeps the null out of the result.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) {
    // Only this error means unset; after another failure the caller gets an empty string.
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    return std::string();
  }
  std::vector<wchar_t> value(size);
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  return narrow(std::wstring_view(value.data(), length));
}
