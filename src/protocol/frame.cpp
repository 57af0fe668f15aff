#include "protocol/frame.h"

#include <algorithm>

#include "diagnostics/panic.h"

namespace {

bool needs_escape(std::uint8_t byte) {
  return byte == kStartDelimiter || byte == kEndDelimiter || byte == kEscapeByte;
}

void append_escaped(Bytes& frame, std::uint8_t byte) {
  if (needs_escape(byte)) {
    frame.push_back(kEscapeByte);
    frame.push_back(static_cast<std::uint8_t>(byte ^ kEscapeMask));
  } else {
    frame.push_back(byte);
  }
}

// Fixed bytes around the data: lead, body lead, command, parameter (2), length, checksum (2).
constexpr std::size_t kContentOverhead = 8;

}  // namespace

Bytes build_packet(std::uint8_t command, std::uint16_t parameter,
                   std::span<const std::uint8_t> data) {
  if (data.size() > kMaxFrameData) {
    panic(fmt::format("frame data of {} bytes exceeds the {}-byte limit", data.size(),
                      kMaxFrameData));
  }
  const std::uint8_t body_head[] = {kBodyLead, command, static_cast<std::uint8_t>(parameter >> 8),
                                    static_cast<std::uint8_t>(parameter & 0xFF),
                                    static_cast<std::uint8_t>(data.size())};
  std::uint16_t checksum = 0;
  for (std::uint8_t byte : body_head) {
    checksum = static_cast<std::uint16_t>(checksum + byte);
  }
  for (std::uint8_t byte : data) {
    checksum = static_cast<std::uint16_t>(checksum + byte);
  }

  Bytes frame;
  frame.reserve(2 * (data.size() + kContentOverhead) + 2);
  frame.push_back(kStartDelimiter);
  append_escaped(frame, kContentLead);
  for (std::uint8_t byte : body_head) {
    append_escaped(frame, byte);
  }
  for (std::uint8_t byte : data) {
    append_escaped(frame, byte);
  }
  append_escaped(frame, static_cast<std::uint8_t>(checksum >> 8));
  append_escaped(frame, static_cast<std::uint8_t>(checksum & 0xFF));
  frame.push_back(kEndDelimiter);
  return frame;
}

std::optional<Bytes> decode_frame(std::span<const std::uint8_t> received) {
  const auto start = std::find(received.begin(), received.end(), kStartDelimiter);
  if (start == received.end()) {
    return std::nullopt;
  }
  const auto end = std::find(start + 1, received.end(), kEndDelimiter);
  if (end == received.end() || end == start + 1) {
    return std::nullopt;
  }
  Bytes content;
  content.reserve(static_cast<std::size_t>(end - start - 1));
  for (auto it = start + 1; it != end; ++it) {
    if (*it == kEscapeByte && it + 1 != end) {
      ++it;
      content.push_back(static_cast<std::uint8_t>(*it ^ kEscapeMask));
    } else {
      content.push_back(*it);
    }
  }
  return content;
}

ReplyVerdict judge_reply(const std::optional<Bytes>& content) {
  if (!content || content->size() <= kReplyCommandOffset) {
    return ReplyVerdict::kInvalid;
  }
  return (*content)[kReplyCommandOffset] == ACK ? ReplyVerdict::kAcknowledged
                                                : ReplyVerdict::kOtherCommand;
}

bool reply_complete(std::span<const std::uint8_t> received) {
  return std::find(received.begin(), received.end(), kEndDelimiter) != received.end();
}
