/*
 * Builds frames with the content first and the escaping last, and takes received ones apart in the
 * reverse order. build_packet has the content filled with fields, data and checksum, then
 * frame_of_content escapes it between raw delimiters. Since the checksum is escaped too, the end
 * delimiter's value cannot occur inside a built frame, which lets find_frame and reply_complete
 * search for it directly. Decoding does not compare the checksum; judge_reply goes by the command
 * byte.
 */
#include "protocol/frame.h"

#include <algorithm>
#include <array>

#include "diagnostics/panic.h"

namespace protocol {

namespace {

bool needs_escape(std::uint8_t byte) {
  return byte == kStartDelimiter || byte == kEndDelimiter || byte == kEscapeByte;
}

// 0xC0 goes out as 1B E0, 0xC1 as 1B E1 and 0x1B as 1B 3B, so neither delimiter's value is left in
// the escaped content.
void append_escaped(Bytes& frame, std::uint8_t byte) {
  if (needs_escape(byte)) {
    frame.push_back(kEscapeByte);
    frame.push_back(static_cast<std::uint8_t>(byte ^ kEscapeMask));
  } else {
    frame.push_back(byte);
  }
}

std::uint8_t high_byte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value >> 8);
}

std::uint8_t low_byte(std::uint16_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

std::uint16_t content_checksum(std::span<const std::uint8_t> content) {
  std::uint16_t sum = 0;
  // For 8 content bytes this sums 8 - 1 - 2 = 5 of them, offsets 1 to 5. With fewer than 3 bytes
  // the unsigned subtraction would wrap.
  for (const std::uint8_t byte :
       content.subspan(kBodyOffset, content.size() - kBodyOffset - kChecksumBytes)) {
    sum = static_cast<std::uint16_t>(sum + byte);
  }
  return sum;
}

std::uint16_t stated_checksum(std::span<const std::uint8_t> content) {
  const std::size_t at = content.size() - kChecksumBytes;
  return static_cast<std::uint16_t>(content[at] << 8 | content[at + 1]);
}

Bytes frame_of_content(std::span<const std::uint8_t> content) {
  Bytes frame;
  // Room for the worst case, every content byte escaped, plus the two delimiters.
  frame.reserve(2 * content.size() + 2);
  frame.push_back(kStartDelimiter);
  for (const std::uint8_t byte : content) {
    append_escaped(frame, byte);
  }
  frame.push_back(kEndDelimiter);
  return frame;
}

void fill_content(std::span<std::uint8_t> content, std::uint8_t command, std::uint16_t parameter,
                  std::span<const std::uint8_t> data) {
  content[kLeadOffset] = kContentLead;
  content[kBodyOffset] = kBodyLead;
  content[kCommandOffset] = command;
  content[kParameterOffset] = high_byte(parameter);
  content[kParameterOffset + 1] = low_byte(parameter);
  content[kDataLengthOffset] = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), content.begin() + kDataOffset);
  // Summed only now, as the body must be complete; the checksum's own bytes are left out of the
  // sum.
  const std::uint16_t checksum = content_checksum(content);
  const std::size_t checksum_at = content.size() - kChecksumBytes;
  content[checksum_at] = high_byte(checksum);
  content[checksum_at + 1] = low_byte(checksum);
}

Bytes build_packet(std::uint8_t command, std::uint16_t parameter,
                   std::span<const std::uint8_t> data) {
  if (data.size() > kMaxFrameData) {
    diagnostics::panic(fmt::format("frame data of {} bytes exceeds the {}-byte limit", data.size(),
                                   kMaxFrameData));
  }
  // The content first, unescaped; only the bytes it uses are written, and read.
  std::array<std::uint8_t, kContentOverhead + kMaxFrameData> storage;
  const std::span content = std::span(storage).first(kContentOverhead + data.size());
  fill_content(content, command, parameter, data);
  return frame_of_content(content);
}

std::optional<FramePlace> find_frame(std::span<const std::uint8_t> received) {
  const auto start = std::find(received.begin(), received.end(), kStartDelimiter);
  if (start == received.end()) {
    return std::nullopt;
  }
  // An end delimiter before the start is passed over: in C1 C0 01 80 C1, begin is 2 and end is 4.
  const auto end = std::find(start + 1, received.end(), kEndDelimiter);
  return FramePlace{static_cast<std::size_t>(start + 1 - received.begin()),
                    static_cast<std::size_t>(end - received.begin()), end != received.end()};
}

bool escape_pair_at(std::span<const std::uint8_t> escaped, std::size_t at) {
  return escaped[at] == kEscapeByte && at + 1 < escaped.size();
}

std::uint8_t unescaped(std::uint8_t second) {
  return static_cast<std::uint8_t>(second ^ kEscapeMask);
}

std::optional<Bytes> decode_frame(std::span<const std::uint8_t> received) {
  const std::optional<FramePlace> place = find_frame(received);
  if (!place || !place->ended || place->begin == place->end) {
    return std::nullopt;
  }
  const auto escaped = received.subspan(place->begin, place->end - place->begin);
  Bytes content;
  content.reserve(escaped.size());
  for (std::size_t at = 0; at < escaped.size(); ++at) {
    if (escape_pair_at(escaped, at)) {
      // Steps past the escape byte; the loop's own increment then passes the second byte.
      content.push_back(unescaped(escaped[++at]));
    } else {
      content.push_back(escaped[at]);
    }
  }
  return content;
}

JudgedReply judge_reply(std::span<const std::uint8_t> received) {
  const std::optional<Bytes> content = decode_frame(received);
  // The command stands at offset 2, so at least 3 content bytes are needed before it is read.
  if (!content || content->size() <= kCommandOffset) {
    return {};
  }
  const std::uint8_t command = (*content)[kCommandOffset];
  return {command == ACK ? ReplyVerdict::kAcknowledged : ReplyVerdict::kOtherCommand, command};
}

bool reply_complete(std::span<const std::uint8_t> received) {
  return std::find(received.begin(), received.end(), kEndDelimiter) != received.end();
}

}  // namespace protocol
