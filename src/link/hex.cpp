#include "link/hex.h"

#include <iterator>

namespace net {

namespace {

template <typename Out>
Out append_hex(Out out, std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  bool first = true;
  for (const std::uint8_t byte : bytes) {
    if (!first) {
      *out++ = ' ';
    }
    first = false;
    *out++ = kDigits[byte >> 4];
    *out++ = kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  if (!bytes.empty()) {
    text.reserve(bytes.size() * 3 - 1);
  }
  append_hex(std::back_inserter(text), bytes);
  return text;
}

}  // namespace net

fmt::format_context::iterator fmt::formatter<net::HexBytes>::format(
    const net::HexBytes& value, fmt::format_context& context) const {
  return net::append_hex(context.out(), value.bytes);
}
