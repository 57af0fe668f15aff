// UTF-8 decoding shared by the command line, the log filter and the text encoder.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

/// One decoded character and the number of bytes it took; `length` 0 marks an ill-formed sequence.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};

/// Decodes the character that starts at `offset`, never reading past the end of `text`.
Utf8Char utf8_decode(std::string_view text, std::size_t offset);

/// The length of the ill-formed sequence at `offset`, which one U+FFFD stands for: the longest
/// start of a well-formed sequence found there, or its first byte when none starts with it (the
/// "maximal subpart" of Unicode's chapter 3, which nlohmann-json and browsers replace alike).
std::size_t utf8_ill_formed_length(std::string_view text, std::size_t offset);

/// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool utf8_valid(std::string_view text);

/// Appends the UTF-8 form of a Unicode scalar value to `out`.
void utf8_append(std::string& out, char32_t code_point);

/// UTF-16 as UTF-8. An unpaired surrogate keeps its three-byte form, which is not valid UTF-8,
/// so that a later validity check rejects the text.
std::string utf16_to_utf8(std::u16string_view text);

/// UTF-8 as UTF-16; a byte of an ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace text
