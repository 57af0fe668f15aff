/*
 * Converts between UTF-8, UTF-16 and code points, and measures ill-formed UTF-8. The strict
 * decoder carries most of the work: validation and the conversion to UTF-16 walk a text by the
 * length it returns, and a length of 0 makes the first stop and the second substitute. The encoder
 * checks nothing, which lets the conversion from UTF-16 pass an unpaired surrogate through it. No
 * state is kept between calls.
 */
#include "text/utf8.h"

#include <string>

namespace text {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

Utf8Char utf8_decode(std::string_view text, std::size_t offset) {
  // The offset must be below text.size(): the lead byte is read before any length is checked, and
  // a larger offset would wrap this subtraction.
  const std::size_t left = text.size() - offset;
  const auto lead = static_cast<unsigned char>(text[offset]);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 could only begin overlong forms and F5 to FF only values past U+10FFFF, so they fail
  // below together with stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, minimum = 0x10000;
  } else {
    return {};
  }
  if (left < length) {
    return {};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[offset + i]);
    if (!is_continuation(byte)) {
      return {};
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    value = (value << 6) | (byte & 0x3Fu);
  }
  // The lead ranges alone still admit bad values: E0 80 80 gives 0, under the minimum of 0x800,
  // and ED A0 80 gives the surrogate U+D800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {};
  }
  return {value, length};
}

std::size_t utf8_ill_formed_length(std::string_view text, std::size_t offset) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(offset);
  // The bytes a well-formed sequence of this lead takes, and the range its second byte keeps to
  // (narrower after E0, ED, F0 and F4: no overlongs, surrogates or values past U+10FFFF).
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 1;
  }
  std::size_t taken = 1;
  while (taken < length && offset + taken < text.size() && byte(offset + taken) >= low &&
         byte(offset + taken) <= high) {
    // Only the second byte has a narrowed range, so later ones get the full one back. E2 82 41
    // thus counts 2 bytes, but E0 80 only 1.
    low = 0x80;
    high = 0xBF;
    ++taken;
  }
  return taken;
}

bool utf8_valid(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const Utf8Char c = utf8_decode(text, offset);
    if (c.length == 0) {
      return false;
    }
    offset += c.length;
  }
  return true;
}

void utf8_append(std::string& out, char32_t code_point) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (code_point < 0x80) {
    out += byte(code_point);
  } else if (code_point < 0x800) {
    out += byte(0xC0 | (code_point >> 6));
    out += byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += byte(0xE0 | (code_point >> 12));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  } else {
    out += byte(0xF0 | (code_point >> 18));
    out += byte(0x80 | ((code_point >> 12) & 0x3F));
    out += byte(0x80 | ((code_point >> 6) & 0x3F));
    out += byte(0x80 | (code_point & 0x3F));
  }
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
      utf8_append(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
      ++i;
    } else {
      utf8_append(out, unit);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    Utf8Char c = utf8_decode(text, offset);
    if (c.length == 0) {
      // A length of 1 keeps the loop moving and retries at the next byte, so a truncated E2 82
      // becomes two U+FFFD.
      c = {U'\uFFFD', 1};
    }
    if (c.code_point >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c.code_point - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c.code_point);
    }
    offset += c.length;
  }
  return out;
}

}  // namespace text
