// Writing a whole text to a file handle, shared by the Windows output layers.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string_view>

namespace platform {

/// Hands the whole text to `handle`; a partial write continues, a failed one drops the rest.
inline void write_all(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(handle, text.data(), size, &written, nullptr) || written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

}  // namespace platform
