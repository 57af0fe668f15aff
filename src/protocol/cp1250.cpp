/*
 * Translates between UTF-8 and code page 1250 with one table, searched by code point when encoding
 * and by byte when decoding. ASCII passes both ways without touching the table. Encoding walks the
 * text once and notes only that something was replaced; encode_cp1250 has it walked again for the
 * list of characters if the warning will be logged. Both walks step through next_char, so they
 * agree on where characters begin.
 */
#include "protocol/cp1250.h"

#include <algorithm>
#include <string>

#include "diagnostics/log.h"
#include "text/utf8.h"

namespace protocol {

namespace {

struct Mapping {
  char16_t code_point;
  std::uint8_t byte;
};

constexpr Mapping kMappings[] = {
#include "protocol/cp1250_table.inc"
};

static_assert(std::size(kMappings) == 123, "code page 1250 has 123 non-ASCII characters");

// Characters of a well-formed text; a stray byte of an ill-formed one counts as U+FFFD.
text::Utf8Char next_char(std::string_view text, std::size_t offset) {
  // A length of 0 would keep the callers' loops at the same offset for ever.
  const text::Utf8Char c = text::utf8_decode(text, offset);
  return c.length != 0 ? c : text::Utf8Char{U'\uFFFD', 1};
}

}  // namespace

std::optional<std::uint8_t> cp1250_byte(char32_t code_point) {
  if (code_point < 0x80) {
    return static_cast<std::uint8_t>(code_point);
  }
  // The binary search needs the table in ascending order of code point. It yields the first entry
  // not below the wanted one, so equality is still to be checked.
  const auto* found = std::lower_bound(
      std::begin(kMappings), std::end(kMappings), code_point,
      [](const Mapping& mapping, char32_t wanted) { return mapping.code_point < wanted; });
  if (found == std::end(kMappings) || found->code_point != code_point) {
    return std::nullopt;
  }
  return found->byte;
}

std::optional<char32_t> cp1250_char(std::uint8_t byte) {
  if (byte < 0x80) {
    return byte;
  }
  for (const Mapping& mapping : kMappings) {
    if (mapping.byte == byte) {
      return mapping.code_point;
    }
  }
  return std::nullopt;
}

Cp1250Text cp1250_text(std::string_view text) {
  Cp1250Text encoded;
  // Each character takes at least one UTF-8 byte and gives one byte here, so this is enough.
  encoded.bytes.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const text::Utf8Char c = next_char(text, offset);
    const std::optional<std::uint8_t> byte = cp1250_byte(c.code_point);
    encoded.replaced = encoded.replaced || !byte;
    encoded.bytes.push_back(byte.value_or(kReplacementByte));
    offset += c.length;
  }
  return encoded;
}

// The replaced characters are found again by a second pass, so that their list is built only
// for an event that passes the filter.
std::string replacement_message(std::string_view text) {
  std::string replaced;
  for (std::size_t offset = 0; offset < text.size();) {
    const text::Utf8Char c = next_char(text, offset);
    if (!cp1250_byte(c.code_point)) {
      text::utf8_append(replaced, c.code_point);
    }
    offset += c.length;
  }
  return fmt::format("characters not representable in CP1250 replaced with '?': {}", replaced);
}

Bytes encode_cp1250(std::string_view text) {
  Cp1250Text encoded = cp1250_text(text);
  if (encoded.replaced && diagnostics::log_enabled(diagnostics::Level::kWarn)) {
    diagnostics::log_warn("{}", replacement_message(text));
  }
  // A member of a local is copied on return unless moved.
  return std::move(encoded.bytes);
}

std::string decode_cp1250(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::uint8_t byte : bytes) {
    text::utf8_append(text, cp1250_char(byte).value_or(U'\uFFFD'));
  }
  return text;
}

}  // namespace protocol
