// Decimal integers as the command line gives them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace cli {

/// An optional sign and decimal digits as a 64-bit integer, or the reason it is not one:
/// "cannot parse integer from empty string", "invalid digit found in string",
/// "number too large to fit in target type", "number too small to fit in target type".
std::variant<std::int64_t, std::string> parse_integer(std::string_view text);

}  // namespace cli
