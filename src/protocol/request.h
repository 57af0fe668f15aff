// Requests as the panel sees them: parsing a received request frame, and building replies.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "protocol/frame.h"

/// A request frame's fields, checked against its data length and checksum.
struct Request {
  std::uint8_t command = 0;
  std::uint16_t parameter = 0;
  Bytes data;
};

/// The request in one received frame, or why it is not a valid one.
std::variant<Request, std::string> parse_request(std::span<const std::uint8_t> received);

/// A reply frame carrying `reply_command`: ACK acknowledges the request.
Bytes build_reply(std::uint8_t reply_command);
