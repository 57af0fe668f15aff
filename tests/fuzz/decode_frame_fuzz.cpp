// Replies as a hostile panel may send them, and frames built from arbitrary fields.
#include <algorithm>
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "protocol/frame.h"
#include "protocol/request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::optional<protocol::Bytes> content = protocol::decode_frame(input);
  if (content) {
    FUZZ_CHECK(!content->empty() && content->size() <= size);
  }
  const protocol::JudgedReply judged = protocol::judge_reply(input);
  // Content that decodes but ends at or before the command's offset has no command to judge, so it
  // must count as invalid just like a frame that fails to decode.
  const bool invalid = !content || content->size() <= protocol::kCommandOffset;
  FUZZ_CHECK((judged.verdict == protocol::ReplyVerdict::kInvalid) == invalid);
  // The short circuit matters: content is dereferenced only when it exists and reaches past the
  // command's offset.
  FUZZ_CHECK(invalid || judged.command == (*content)[protocol::kCommandOffset]);
  (void)protocol::reply_complete(input);
  (void)protocol::decode_request(input);

  // What build_packet builds, decode_frame and the panel's decoder give back.
  if (size >= 3) {
    const std::uint8_t command = data[0];
    // The high byte comes first: 01 02 gives 0x0102, or 258.
    const auto parameter = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
    // The size test above keeps size - 3 from wrapping, and the cap holds the payload to what one
    // frame may carry.
    const auto payload = input.subspan(3, std::min<std::size_t>(size - 3, protocol::kMaxFrameData));
    const protocol::Bytes frame = protocol::build_packet(command, parameter, payload);
    FUZZ_CHECK(frame.front() == protocol::kStartDelimiter &&
               frame.back() == protocol::kEndDelimiter);
    // The payload may itself contain delimiter values, so a count of exactly one shows that they
    // do not appear raw inside the frame.
    FUZZ_CHECK(std::count(frame.begin(), frame.end(), protocol::kStartDelimiter) == 1);
    FUZZ_CHECK(std::count(frame.begin(), frame.end(), protocol::kEndDelimiter) == 1);
    const std::optional<protocol::Bytes> back = protocol::decode_frame(frame);
    // Unescaping must restore the payload's exact length, with only the fixed overhead added.
    FUZZ_CHECK(back && back->size() == payload.size() + protocol::kContentOverhead &&
               (*back)[protocol::kCommandOffset] == command);
    const protocol::DecodedRequest decoded = protocol::decode_request(frame);
    const std::optional<protocol::Request>& parsed = decoded.fields;
    // The four-iterator std::equal compares lengths too, so a lost or added data byte also fails.
    FUZZ_CHECK(
        decoded.fault.empty() && parsed && parsed->command == command &&
        parsed->parameter == parameter &&
        std::equal(parsed->data.begin(), parsed->data.end(), payload.begin(), payload.end()));
  }
  return 0;
}
