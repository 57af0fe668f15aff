/*
 * Turns a command-line word into a signed 64-bit integer or an error text, reading from the left,
 * so the first fault met decides the message.
 */
#include "cli/integer.h"

#include <limits>

namespace cli {

std::variant<std::int64_t, std::string> parse_integer(std::string_view text) {
  if (text.empty()) {
    return std::string("cannot parse integer from empty string");
  }
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
    if (text.empty()) {
      return std::string("invalid digit found in string");
    }
  }
  // Accumulate towards the sign so that the most negative value fits too.
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return std::string("invalid digit found in string");
    }
    const int digit = c - '0';
    if (negative) {
      // Checked before multiplying, because signed overflow is undefined. With value
      // -922337203685477580, digit 8 gives that same limit and passes, reaching the minimum
      // exactly; digit 9 gives a limit ending in 579 and is refused.
      if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
        return std::string("number too small to fit in target type");
      }
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
        return std::string("number too large to fit in target type");
      }
      value = value * 10 + digit;
    }
  }
  return value;
}

}  // namespace cli
