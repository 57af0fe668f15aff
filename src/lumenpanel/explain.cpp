#include "lumenpanel/explain.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "protocol/commands.h"

std::string_view command_name(std::uint8_t command) {
  switch (command) {
    case kWriteVariableCommand:
      return "write-variable";
    case kBrightnessCommand:
      return "brightness";
    case kDisplayCommand:
      return "display";
    default:
      return "command";
  }
}

std::string_view role_name(ByteRole role) {
  switch (role) {
    case ByteRole::kOutside:
      return "outside";
    case ByteRole::kStart:
      return "start";
    case ByteRole::kLead:
      return "lead";
    case ByteRole::kBody:
      return "body";
    case ByteRole::kCommand:
      return "command";
    case ByteRole::kParameter:
      return "parameter";
    case ByteRole::kLength:
      return "length";
    case ByteRole::kData:
      return "data";
    case ByteRole::kChecksum:
      return "checksum";
    case ByteRole::kContent:
      return "content";
    case ByteRole::kEnd:
      return "end";
  }
  return "outside";
}

std::string raw_hex(const FrameByte& byte) {
  if (byte.escaped) {
    return fmt::format("{:02X} {:02X}", kEscapeByte, byte.value ^ kEscapeMask);
  }
  return fmt::format("{:02X}", byte.value);
}

std::string marked_hex(const std::vector<FrameByte>& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool checksum = bytes[i].role == ByteRole::kChecksum;
    if (i > 0) {
      out += ' ';
    }
    if (checksum && (i == 0 || bytes[i - 1].role != ByteRole::kChecksum)) {
      out += '[';
    }
    out += bytes[i].escaped ? fmt::format("({})", raw_hex(bytes[i])) : raw_hex(bytes[i]);
    if (checksum && (i + 1 == bytes.size() || bytes[i + 1].role != ByteRole::kChecksum)) {
      out += ']';
    }
  }
  return out;
}

std::string explanation_line(const Explanation& explanation) {
  std::string line;
  if (explanation.command) {
    fmt::format_to(std::back_inserter(line),
                   "{} 0x{:02X}, parameter 0x{:04X}: ", command_name(*explanation.command),
                   *explanation.command, explanation.parameter.value_or(0));
  }
  fmt::format_to(std::back_inserter(line), "{}; {}", explanation.meaning,
                 marked_hex(explanation.bytes));
  if (const auto& checksum = explanation.checksum) {
    fmt::format_to(std::back_inserter(line), "; checksum 0x{:04X} ", checksum->stated);
    if (checksum->stated == checksum->computed) {
      line += "ok";
    } else {
      fmt::format_to(std::back_inserter(line), "wrong, the body sums to 0x{:04X}",
                     checksum->computed);
    }
  }
  fmt::format_to(std::back_inserter(line), "; reply {}", explanation.reply);
  return line;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}
