/*
 * Turns bytes into hex text through one writer over an output iterator, so a string and a log's
 * format buffer get the same text.
 */
#include "link/hex.h"

#include <iterator>

namespace net {

namespace {

template <typename Out>
Out write_hex(Out out, std::span<const std::uint8_t> bytes) {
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
  append_hex(text, bytes);
  return text;
}

void append_hex(std::string& text, std::span<const std::uint8_t> bytes) {
  // Three bytes add 3 * 3 - 1 = 8 characters; without this check, no bytes on an empty text would
  // wrap below zero and make reserve throw.
  if (!bytes.empty()) {
    text.reserve(text.size() + bytes.size() * 3 - 1);
  }
  write_hex(std::back_inserter(text), bytes);
}

}  // namespace net

fmt::format_context::iterator fmt::formatter<net::HexBytes>::format(
    const net::HexBytes& value, fmt::format_context& context) const {
  return net::write_hex(context.out(), value.bytes);
}
