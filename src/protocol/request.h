// Requests as the panel sees them: each received request taken apart once (every byte with its
// part of the frame and how it arrived, the content, the checksum's verdict, and the request's
// fields or why it carries none), and the replies the panel sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/frame.h"

namespace protocol {

/// The part of a frame that a received byte belongs to.
enum class ByteRole : std::uint8_t {
  kOutside,  ///< before the start delimiter or after the end delimiter
  kStart,
  kLead,  ///< the content lead byte
  kBody,  ///< the body lead byte
  kCommand,
  kParameter,
  kLength,
  kData,
  kChecksum,
  kContent,  ///< content too short to hold a request's fields
  kEnd,
};

/// How many roles there are: one past the last.
inline constexpr std::size_t kByteRoleCount = static_cast<std::size_t>(ByteRole::kEnd) + 1;

/// One content byte, or one byte outside the content, as it arrived.
struct FrameByte {
  /// The byte's value: for an escape pair, the value it stands for.
  std::uint8_t value = 0;
  /// Arrived as an escape pair: the escape byte, then the value combined with the mask.
  bool escaped = false;
  /// The part of the frame it belongs to.
  ByteRole role = ByteRole::kOutside;
};

/// A request's stated checksum beside the sum of its body.
struct ChecksumCheck {
  /// The checksum in the request's last two content bytes.
  std::uint16_t stated = 0;
  /// The sum of the request's body, modulo 65536.
  std::uint16_t computed = 0;
};

/// A request's fields as its content places them.
struct Request {
  std::uint8_t command = 0;
  /// The parameter, its high byte first in the frame.
  std::uint16_t parameter = 0;
  /// The data between the length byte and the checksum.
  Bytes data;
};

/// One received request, taken apart once.
struct DecodedRequest {
  /// Every byte received, in arrival order, an escape pair as one entry, with its part.
  std::vector<FrameByte> bytes;
  /// The content between the delimiters, escape pairs undone.
  Bytes content;
  /// The fields, once the content is long enough to hold them, whether right or wrong.
  std::optional<Request> fields;
  /// The stated checksum and the body's sum, when the fields are there.
  std::optional<ChecksumCheck> checksum;
  /// Why this is not a well-formed request; empty when it is one.
  std::string fault;
};

/// The bytes received for one request, taken apart: a well-formed request has both delimiters,
/// lead bytes 01 80, a data length byte that matches its data and a checksum that matches its
/// body.
DecodedRequest decode_request(std::span<const std::uint8_t> received);

/// How a reply's checksum is sent: right, or (for a panel told to garble) wrong.
enum class ReplyChecksum { kRight, kWrong };

/// A reply frame carrying `reply_command` (ACK acknowledges the request), its checksum as asked.
Bytes build_reply(std::uint8_t reply_command, ReplyChecksum checksum);

/// A reply frame cut short after its lead bytes, C0 01 80 C1: it holds no reply command, so that
/// a client finds no valid reply in it.
Bytes build_cut_reply();

}  // namespace protocol
