// Byte sequences as hex text for the log.
#pragma once

#include "text/format.h"

#include <cstdint>
#include <span>
#include <string>

namespace net {

/// Every byte as two uppercase hex digits, separated by single spaces: "C0 01 0A".
std::string hex(std::span<const std::uint8_t> bytes);

/// Appends the hex text of `bytes`, as `hex` gives it, to `text`.
void append_hex(std::string& text, std::span<const std::uint8_t> bytes);

/// Bytes that format as their hex text, for a log event's arguments: the text is built only
/// when the event passes the filter.
struct HexBytes {
  std::span<const std::uint8_t> bytes;
};

}  // namespace net

/// Formats HexBytes as `hex` gives them; it takes no format options.
template <>
struct fmt::formatter<net::HexBytes> {
  constexpr fmt::format_parse_context::iterator parse(fmt::format_parse_context& context) {
    return context.begin();
  }
  fmt::format_context::iterator format(const net::HexBytes& value,
                                       fmt::format_context& context) const;
};
