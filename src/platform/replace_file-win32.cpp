#include <windows.h>

#include <algorithm>

#include "text/format.h"

#include "platform/os_error.h"
#include "platform/replace_file.h"
#include "platform/wide-win32.h"

namespace platform {

namespace {

/// Names tried for the temporary file before giving up: one more for each that exists.
constexpr unsigned kNameAttempts = 100;
/// A reader that holds the file open without sharing its deletion (as most programs open files
/// on Windows) keeps it from being replaced until it is done: the rename is tried again this
/// often, for up to a second in all.
constexpr DWORD kRenamePause = 50;
constexpr unsigned kRenameAttempts = 20;

// Writes the whole text; false when a write fails.
bool write_whole(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(file, text.data(), size, &written, nullptr)) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

// The file's contents and their data on the disk, the file closed; false with the last error set
// when a step fails.
bool fill(HANDLE file, std::string_view contents) {
  const bool filled = write_whole(file, contents) && FlushFileBuffers(file);
  const DWORD error = GetLastError();
  if (!CloseHandle(file) && filled) {
    return false;
  }
  SetLastError(error);
  return filled;
}

// Whether a failed rename may succeed later: a file that a reader holds, not a folder in its way.
bool may_be_held_by_a_reader(DWORD error, const std::wstring& path) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
    return false;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool rename_over(const std::wstring& temporary, const std::wstring& path) {
  for (unsigned attempt = 1;; ++attempt) {
    if (MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    if (attempt == kRenameAttempts || !may_be_held_by_a_reader(error, path)) {
      SetLastError(error);
      return false;
    }
    Sleep(kRenamePause);
  }
}

}  // namespace

std::optional<std::string> replace_file(const std::string& path, std::string_view contents) {
  // A name that no other file has, the process's and a count, made and opened at once
  // (CREATE_NEW), so that nothing that stands in the folder is overwritten.
  std::wstring temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = widen(fmt::format("{}.{}-{}.tmp", path, GetCurrentProcessId(), attempt));
    file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE &&
        (GetLastError() != ERROR_FILE_EXISTS || attempt + 1 == kNameAttempts)) {
      return os_error_text(last_os_error());
    }
  }
  if (!fill(file, contents) || !rename_over(temporary, widen(path))) {
    const int error = last_os_error();
    DeleteFileW(temporary.c_str());
    return os_error_text(error);
  }
  return std::nullopt;
}

}  // namespace platform
