#include "lumenpanel/explain.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "protocol/commands.h"

namespace {

ByteRole content_role(std::size_t at, std::size_t size) {
  if (size < kContentOverhead) {
    return ByteRole::kContent;
  }
  if (at + kChecksumBytes >= size) {
    return ByteRole::kChecksum;
  }
  switch (at) {
    case kLeadOffset:
      return ByteRole::kLead;
    case kBodyOffset:
      return ByteRole::kBody;
    case kCommandOffset:
      return ByteRole::kCommand;
    case kParameterOffset:
    case kParameterOffset + 1:
      return ByteRole::kParameter;
    case kDataLengthOffset:
      return ByteRole::kLength;
    default:
      return ByteRole::kData;
  }
}

// True for a byte between the frame's delimiters: a byte of its content.
bool is_content(ByteRole role) {
  return role != ByteRole::kOutside && role != ByteRole::kStart && role != ByteRole::kEnd;
}

}  // namespace

std::vector<FrameByte> mark_frame_bytes(std::span<const std::uint8_t> received) {
  std::vector<FrameByte> marked;
  marked.reserve(received.size());
  const auto start = std::find(received.begin(), received.end(), kStartDelimiter);
  for (auto it = received.begin(); it != start; ++it) {
    marked.push_back({*it, false, ByteRole::kOutside});
  }
  if (start == received.end()) {
    return marked;
  }
  marked.push_back({kStartDelimiter, false, ByteRole::kStart});
  const auto end = std::find(start + 1, received.end(), kEndDelimiter);
  const std::size_t content_begin = marked.size();
  for (auto it = start + 1; it != end; ++it) {
    // An escape byte just before the end delimiter stands for itself.
    if (*it == kEscapeByte && it + 1 != end) {
      ++it;
      marked.push_back({static_cast<std::uint8_t>(*it ^ kEscapeMask), true, ByteRole::kContent});
    } else {
      marked.push_back({*it, false, ByteRole::kContent});
    }
  }
  const std::size_t content_size = marked.size() - content_begin;
  for (std::size_t at = 0; at < content_size; ++at) {
    marked[content_begin + at].role = content_role(at, content_size);
  }
  if (end != received.end()) {
    marked.push_back({kEndDelimiter, false, ByteRole::kEnd});
    for (auto it = end + 1; it != received.end(); ++it) {
      marked.push_back({*it, false, ByteRole::kOutside});
    }
  }
  return marked;
}

std::optional<ChecksumCheck> check_checksum(const std::vector<FrameByte>& bytes) {
  Bytes content;
  for (const FrameByte& byte : bytes) {
    if (is_content(byte.role)) {
      content.push_back(byte.value);
    }
  }
  if (content.size() < kContentOverhead) {
    return std::nullopt;
  }
  return ChecksumCheck{stated_checksum(content), content_checksum(content)};
}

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
