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

#include "protocol/request.h"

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
