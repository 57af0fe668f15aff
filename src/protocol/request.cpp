/*
 * Takes a received request apart in steps that build on one another: find_frame places the frame,
 * frame_bytes labels the bytes with their roles, content_of collects the content by those labels,
 * and the fields, checksum and fault are read from that content. A malformed request still yields
 * its bytes, and its fields too when the content has 8 bytes or more, with the fault stated beside
 * them. Replies are framed by frame_of_content like requests, but the cut one skips fill_content
 * and so has no checksum.
 */
#include "protocol/request.h"

#include "text/format.h"

#include <array>

namespace protocol {

namespace {

// The role of the content byte at `at` in a content of `size` bytes.
ByteRole content_role(std::size_t at, std::size_t size) {
  if (size < kContentOverhead) {
    return ByteRole::kContent;
  }
  // Tested before the switch: without data the content has 8 bytes, and offset 6, where data would
  // begin, already holds the checksum.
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

void append_outside(std::vector<FrameByte>& bytes, std::span<const std::uint8_t> received) {
  for (const std::uint8_t byte : received) {
    bytes.push_back({byte, false, ByteRole::kOutside});
  }
}

// The content bytes of a frame's escaped content, escape pairs joined, each with its role.
std::vector<FrameByte> content_bytes(std::span<const std::uint8_t> escaped) {
  std::vector<FrameByte> bytes;
  bytes.reserve(escaped.size());
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escape_pair_at(escaped, at)) {
      bytes.push_back({unescaped(escaped[++at]), true, ByteRole::kContent});
    } else {
      bytes.push_back({escaped[at], false, ByteRole::kContent});
    }
  }
  // A second pass, since the checksum's place depends on the number of bytes left after the escape
  // pairs are joined.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    bytes[at].role = content_role(at, bytes.size());
  }
  return bytes;
}

// Every byte received with its part of the frame, the first frame's at `place`.
std::vector<FrameByte> frame_bytes(std::span<const std::uint8_t> received,
                                   const std::optional<FramePlace>& place) {
  std::vector<FrameByte> bytes;
  if (!place) {
    append_outside(bytes, received);
    return bytes;
  }
  bytes.reserve(received.size());
  // The start delimiter stands at begin - 1, so just that many bytes precede it.
  append_outside(bytes, received.first(place->begin - 1));
  bytes.push_back({kStartDelimiter, false, ByteRole::kStart});
  const std::vector<FrameByte> inside =
      content_bytes(received.subspan(place->begin, place->end - place->begin));
  bytes.insert(bytes.end(), inside.begin(), inside.end());
  // Without an end delimiter, end equals received.size(), and a subspan from end + 1 would be out
  // of range.
  if (place->ended) {
    bytes.push_back({kEndDelimiter, false, ByteRole::kEnd});
    append_outside(bytes, received.subspan(place->end + 1));
  }
  return bytes;
}

bool is_content(ByteRole role) {
  return role != ByteRole::kOutside && role != ByteRole::kStart && role != ByteRole::kEnd;
}

// The values of the content's bytes.
Bytes content_of(const std::vector<FrameByte>& bytes) {
  Bytes content;
  for (const FrameByte& byte : bytes) {
    if (is_content(byte.role)) {
      content.push_back(byte.value);
    }
  }
  return content;
}

std::uint16_t read_u16(const Bytes& content, std::size_t at) {
  return static_cast<std::uint16_t>(content[at] << 8 | content[at + 1]);
}

// The fields as a content long enough to hold them places them.
Request fields_of(const Bytes& content) {
  const auto data = content.begin() + kDataOffset;
  // Needs at least 8 content bytes, or the subtraction wraps; 10 bytes give 2 of data.
  const auto data_size = static_cast<std::ptrdiff_t>(content.size() - kContentOverhead);
  return {content[kCommandOffset], read_u16(content, kParameterOffset),
          Bytes(data, data + data_size)};
}

// Why a request is not well formed, the first fault found; empty when it is well formed.
std::string fault_of(const DecodedRequest& decoded, bool framed) {
  const Bytes& content = decoded.content;
  // A frame of just C0 C1 has both delimiters but no content, and counts as none.
  if (!framed || content.empty()) {
    return "no complete frame";
  }
  // This return also guards what follows: the offsets read below exist, and the checksum is set
  // only from this size on.
  if (content.size() < kContentOverhead) {
    return fmt::format("content of {} bytes is too short for a request", content.size());
  }
  if (content[kLeadOffset] != kContentLead || content[kBodyOffset] != kBodyLead) {
    return fmt::format("lead bytes {:02X} {:02X} instead of {:02X} {:02X}", content[kLeadOffset],
                       content[kBodyOffset], kContentLead, kBodyLead);
  }
  const std::size_t data_size = content.size() - kContentOverhead;
  // The byte holds the size modulo 256, so 260 data bytes match a length byte of 4.
  if (content[kDataLengthOffset] != (data_size & 0xFF)) {
    return fmt::format("data length byte {} but {} data bytes", content[kDataLengthOffset],
                       data_size);
  }
  if (decoded.checksum->stated != decoded.checksum->computed) {
    return fmt::format("checksum 0x{:04X} but the body sums to 0x{:04X}", decoded.checksum->stated,
                       decoded.checksum->computed);
  }
  return {};
}

}  // namespace

DecodedRequest decode_request(std::span<const std::uint8_t> received) {
  const std::optional<FramePlace> place = find_frame(received);
  DecodedRequest decoded;
  decoded.bytes = frame_bytes(received, place);
  decoded.content = content_of(decoded.bytes);
  if (decoded.content.size() >= kContentOverhead) {
    decoded.fields = fields_of(decoded.content);
    decoded.checksum =
        ChecksumCheck{stated_checksum(decoded.content), content_checksum(decoded.content)};
  }
  decoded.fault = fault_of(decoded, place && place->ended);
  return decoded;
}

Bytes build_reply(std::uint8_t reply_command, ReplyChecksum checksum) {
  std::array<std::uint8_t, kContentOverhead> content;
  fill_content(content, reply_command, 0, {});
  // Done before framing, so that the changed byte is still escaped if need be. For ACK the sum is
  // 0x0088, sent as 0x0089.
  if (checksum == ReplyChecksum::kWrong) {
    // The last content byte is the checksum's low byte; any other value is wrong.
    content.back() ^= 0x01;
  }
  return frame_of_content(content);
}

Bytes build_cut_reply() {
  const std::array<std::uint8_t, 2> content = {kContentLead, kBodyLead};
  return frame_of_content(content);
}

}  // namespace protocol
