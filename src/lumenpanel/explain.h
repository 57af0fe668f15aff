// What one received request was, byte by byte and in words, for the simulator's output and its
// view: the command by name, the parameter, the text, every byte's part of the frame, the
// checksum's verdict and the reply sent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"

/// The part of a frame that a received byte belongs to.
enum class ByteRole {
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

/// One content byte, or one byte outside the content, as it arrived.
struct FrameByte {
  /// The byte's value: for an escape pair, the value it stands for.
  std::uint8_t value = 0;
  /// Arrived as an escape pair: the escape byte, then the value combined with the mask.
  bool escaped = false;
  ByteRole role = ByteRole::kOutside;
};

/// A request's stated checksum beside the sum of its body.
struct ChecksumCheck {
  std::uint16_t stated = 0;
  std::uint16_t computed = 0;
};

/// Everything the simulator says about one request.
struct Explanation {
  /// The command code, when the frame holds a request's fields.
  std::optional<std::uint8_t> command;
  std::optional<std::uint16_t> parameter;
  /// What the request does ("variable 3 = \"Hi\"", "brightness 60%"), or why it does nothing.
  std::string meaning;
  /// The text of a write-variable request, decoded from code page 1250.
  std::optional<std::string> text;
  std::vector<FrameByte> bytes;
  std::optional<ChecksumCheck> checksum;
  /// The reply sent, in words: "ACK 0x08", "refusal 0x15", "none".
  std::string reply;
  /// A well-formed request of a command the panel knows.
  bool valid = false;
};

/// The received bytes of one request in arrival order, escape pairs joined, each with its part
/// of the frame; the fields are placed when the content is long enough to hold them.
std::vector<FrameByte> mark_frame_bytes(std::span<const std::uint8_t> received);

/// The stated checksum and the body's sum, when the marked bytes hold a request's fields.
std::optional<ChecksumCheck> check_checksum(const std::vector<FrameByte>& bytes);

/// The command's name: "write-variable", "brightness", "display", or "command" for others.
std::string_view command_name(std::uint8_t command);

/// The name of a byte's part of the frame, as the view styles it ("command", "checksum").
std::string_view role_name(ByteRole role);

/// A byte or an escape pair as it arrived: "C0", "1B E0".
std::string raw_hex(const FrameByte& byte);

/// The bytes as they arrived, escape pairs in parentheses, the checksum in brackets:
/// "C0 01 80 (1B E0) 00 00 02 32 01 [01 75] C1".
std::string marked_hex(const std::vector<FrameByte>& bytes);

/// The explanation as one line: command, parameter, meaning, bytes, checksum and reply.
std::string explanation_line(const Explanation& explanation);

/// A text in double quotes, with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text);
