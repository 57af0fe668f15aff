// Bytes written as the log writes them, for tables of frames.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/frame.h"

namespace protocol {

/// The bytes of a hex text such as "C0 01 80": two digits per byte, one space between bytes.
inline Bytes from_hex(const std::string& text) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace protocol
