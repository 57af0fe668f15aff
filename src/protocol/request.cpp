#include "protocol/request.h"

#include "text/format.h"

namespace {

// A 16-bit value from its high byte at `at` and its low byte after it.
std::uint16_t read_u16(const Bytes& content, std::size_t at) {
  return static_cast<std::uint16_t>(content[at] << 8 | content[at + 1]);
}

}  // namespace

std::variant<Request, std::string> parse_request(std::span<const std::uint8_t> received) {
  const std::optional<Bytes> decoded = decode_frame(received);
  if (!decoded) {
    return std::string("no complete frame");
  }
  const Bytes& content = *decoded;
  if (content.size() < kContentOverhead) {
    return fmt::format("content of {} bytes is too short for a request", content.size());
  }
  if (content[kLeadOffset] != kContentLead || content[kBodyOffset] != kBodyLead) {
    return fmt::format("lead bytes {:02X} {:02X} instead of {:02X} {:02X}", content[kLeadOffset],
                       content[kBodyOffset], kContentLead, kBodyLead);
  }
  const std::size_t data_size = content.size() - kContentOverhead;
  if (content[kDataLengthOffset] != (data_size & 0xFF)) {
    return fmt::format("data length byte {} but {} data bytes", content[kDataLengthOffset],
                       data_size);
  }
  const std::uint16_t sum = content_checksum(content);
  const std::uint16_t stated = stated_checksum(content);
  if (stated != sum) {
    return fmt::format("checksum 0x{:04X} but the body sums to 0x{:04X}", stated, sum);
  }
  Request request;
  request.command = content[kCommandOffset];
  request.parameter = read_u16(content, kParameterOffset);
  const auto data = content.begin() + kDataOffset;
  request.data.assign(data, data + static_cast<std::ptrdiff_t>(data_size));
  return request;
}

Bytes build_reply(std::uint8_t reply_command) {
  return build_packet(reply_command, 0, {});
}
