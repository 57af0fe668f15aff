// Texts between the program's UTF-8 and the Windows API's UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "text/utf8.h"

namespace platform {

/// UTF-8 as a wide string for the W functions of the Windows API.
inline std::wstring widen(std::string_view text) {
  const std::u16string wide = text::utf8_to_utf16(text);
  return std::wstring(wide.begin(), wide.end());
}

/// A wide string from the Windows API as UTF-8 (unpaired surrogates stay invalid UTF-8).
inline std::string narrow(std::wstring_view text) {
  return text::utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

}  // namespace platform
