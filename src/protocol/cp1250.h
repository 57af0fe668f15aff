// Texts in Microsoft Windows code page 1250, the Central European code page.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "protocol/frame.h"

namespace protocol {

/// The byte that stands for "?" and for every character the code page lacks.
inline constexpr std::uint8_t kReplacementByte = 0x3F;

/// A text in the code page: one byte per character, and whether any character had no byte.
struct Cp1250Text {
  Bytes bytes;
  bool replaced = false;
};

/// One byte per character of a UTF-8 text; characters without a byte become "?".
Cp1250Text cp1250_text(std::string_view text);

/// The message of the WARN event about a text whose characters the code page lacks, which it
/// lists one after another, repeats included.
std::string replacement_message(std::string_view text);

/// One byte per character of a UTF-8 text; characters without a byte become "?" and are
/// listed in one WARN event after the whole text is encoded.
Bytes encode_cp1250(std::string_view text);

/// The byte of one character, or nothing when the code page lacks it.
std::optional<std::uint8_t> cp1250_byte(char32_t code_point);

/// A code page 1250 text as UTF-8; the five undefined bytes become U+FFFD.
std::string decode_cp1250(std::span<const std::uint8_t> bytes);

/// The character of one byte, or nothing for the five bytes the code page leaves undefined.
std::optional<char32_t> cp1250_char(std::uint8_t byte);

}  // namespace protocol
