/*
 * Copies a text while spelling its control bytes as \x and two hex digits: 0x1B becomes \x1b.
 */
#include "text/escape.h"

namespace text {

namespace {

bool is_control(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass for controls, breaking
  // UTF-8 sequences.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

void append_byte_escape(std::string& out, unsigned char byte) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

std::string escape_controls(std::string_view outside) {
  std::string out;
  out.reserve(outside.size());
  for (const char c : outside) {
    if (is_control(c)) {
      append_byte_escape(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace text
