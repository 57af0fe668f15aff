// Replies as a hostile panel may send them, and frames built from arbitrary fields.
#include <algorithm>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "protocol/frame.h"
#include "protocol/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::optional<Bytes> content = decode_frame(input);
  if (content) {
    FUZZ_CHECK(!content->empty() && content->size() <= size);
  }
  const JudgedReply judged = judge_reply(input);
  const bool invalid = !content || content->size() <= kCommandOffset;
  FUZZ_CHECK((judged.verdict == ReplyVerdict::kInvalid) == invalid);
  FUZZ_CHECK(invalid || judged.command == (*content)[kCommandOffset]);
  (void)reply_complete(input);
  (void)decode_request(input);

  // What build_packet builds, decode_frame and the panel's decoder give back.
  if (size >= 3) {
    const std::uint8_t command = data[0];
    const auto parameter = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    const auto payload = input.subspan(3, std::min<std::size_t>(size - 3, kMaxFrameData));
    const Bytes frame = build_packet(command, parameter, payload);
    FUZZ_CHECK(frame.front() == kStartDelimiter && frame.back() == kEndDelimiter);
    FUZZ_CHECK(std::count(frame.begin(), frame.end(), kStartDelimiter) == 1);
    FUZZ_CHECK(std::count(frame.begin(), frame.end(), kEndDelimiter) == 1);
    const std::optional<Bytes> back = decode_frame(frame);
    FUZZ_CHECK(back && back->size() == payload.size() + kContentOverhead &&
               (*back)[kCommandOffset] == command);
    const DecodedRequest decoded = decode_request(frame);
    const std::optional<Request>& parsed = decoded.fields;
    FUZZ_CHECK(
        decoded.fault.empty() && parsed && parsed->command == command &&
        parsed->parameter == parameter &&
        std::equal(parsed->data.begin(), parsed->data.end(), payload.begin(), payload.end()));
  }
  return 0;
}
