#include "protocol/request.h"

#include <fmt/format.h>

namespace {

// Lead, body lead, command, two parameter bytes and the data length; then the checksum.
constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kChecksumBytes = 2;

}  // namespace

std::variant<Request, std::string> parse_request(std::span<const std::uint8_t> received) {
  const std::optional<Bytes> decoded = decode_frame(received);
  if (!decoded) {
    return std::string("no complete frame");
  }
  const Bytes& content = *decoded;
  if (content.size() < kHeaderBytes + kChecksumBytes) {
    return fmt::format("content of {} bytes is too short for a request", content.size());
  }
  if (content[0] != kContentLead || content[1] != kBodyLead) {
    return fmt::format("lead bytes {:02X} {:02X} instead of {:02X} {:02X}", content[0], content[1],
                       kContentLead, kBodyLead);
  }
  const std::size_t data_size = content.size() - kHeaderBytes - kChecksumBytes;
  if (content[5] != (data_size & 0xFF)) {
    return fmt::format("data length byte {} but {} data bytes", content[5], data_size);
  }
  std::uint16_t sum = 0;
  for (std::size_t i = 1; i < kHeaderBytes + data_size; ++i) {
    sum = static_cast<std::uint16_t>(sum + content[i]);
  }
  const auto stated =
      static_cast<std::uint16_t>(content[content.size() - 2] << 8 | content[content.size() - 1]);
  if (stated != sum) {
    return fmt::format("checksum 0x{:04X} but the body sums to 0x{:04X}", stated, sum);
  }
  Request request;
  request.command = content[2];
  request.parameter = static_cast<std::uint16_t>(content[3] << 8 | content[4]);
  request.data.assign(content.begin() + kHeaderBytes, content.end() - kChecksumBytes);
  return request;
}

Bytes build_reply(std::uint8_t reply_command) {
  return build_packet(reply_command, 0, {});
}
