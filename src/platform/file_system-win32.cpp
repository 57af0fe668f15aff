/*
 * Answers path and directory questions through the wide Windows API.
 */
#include <windows.h>

#include "platform/file_system.h"
#include "platform/wide-win32.h"

namespace platform {

bool is_path_separator(char c) {
  return c == '/' || c == '\\';
}

bool directory_exists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widen(path).c_str());
  // The failure value has every bit set, the directory bit included, so it is ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace platform
