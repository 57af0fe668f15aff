/*
 * Bounds the reading of one reply and builds the outcomes a run can end with. start_reply fixes
 * the deadline once; receive_wait and receive_room then limit each receive, and take_received
 * tells when to stop. judge_reply_bytes turns the collected bytes into an Outcome, where a default
 * Outcome means acknowledged.
 */
#include "link/exchange_rules.h"

#include "text/format.h"

#include <algorithm>
#include <utility>

namespace net {

using std::chrono::milliseconds;

ReplyRead start_reply(std::chrono::steady_clock::time_point now, protocol::Bytes storage) {
  // The storage may still hold an earlier reply, whose bytes would otherwise be judged with this
  // one and count toward its bound.
  storage.clear();
  return {std::move(storage), now + kMaxReplyTime};
}

milliseconds receive_wait(const ReplyRead& read, std::chrono::steady_clock::time_point now) {
  // The cast truncates toward zero, so less than a millisecond left counts as none: 0.4 ms gives
  // 0. A deadline already passed gives zero or a negative value, which the clamp raises to 0.
  const auto left = std::chrono::duration_cast<milliseconds>(read.deadline - now);
  return std::clamp(left, milliseconds::zero(), kReceiveTimeout);
}

std::size_t receive_room(const ReplyRead& read) {
  // The subtraction is unsigned and needs the reply to be within its bound. take_received ends the
  // reading once the bound is reached, so a further receive has room for at least one byte.
  return std::min(kReceiveChunk, kMaxReplyBytes - read.bytes.size());
}

bool take_received(ReplyRead& read, std::span<const std::uint8_t> arrived) {
  read.bytes.insert(read.bytes.end(), arrived.begin(), arrived.end());
  // Earlier receives held no end delimiter, or reading would have stopped.
  return protocol::reply_complete(arrived) || read.bytes.size() >= kMaxReplyBytes;
}

Outcome resolution_failure(std::string_view address_text, std::string_view error) {
  return {OutcomeKind::kCannotResolve, diagnostics::Level::kError,
          fmt::format("cannot resolve {}: {}", address_text, error)};
}

Outcome connection_failure(const PanelAddress& address, std::string_view error) {
  return {OutcomeKind::kConnectFailed, diagnostics::Level::kError,
          fmt::format("connection to {} failed: {}", address_text(address), error)};
}

Outcome send_failure(std::string_view label, std::string_view error) {
  return {OutcomeKind::kSendFailed, diagnostics::Level::kError,
          fmt::format("{}: send failed: {}", label, error)};
}

Outcome read_failure(std::string_view label, std::string_view error) {
  return {OutcomeKind::kReadFailed, diagnostics::Level::kError,
          fmt::format("{}: read failed: {}", label, error)};
}

Outcome interruption(std::size_t acknowledged) {
  return {OutcomeKind::kInterrupted, diagnostics::Level::kError,
          fmt::format("interrupted after {} of its frames", acknowledged)};
}

Outcome not_started() {
  return {OutcomeKind::kNotStarted, diagnostics::Level::kError,
          "not started: the run was interrupted"};
}

Outcome judge_reply_bytes(std::string_view label, std::span<const std::uint8_t> reply) {
  // An empty reply is settled here and does not reach judge_reply.
  if (reply.empty()) {
    return {OutcomeKind::kNoResponse, diagnostics::Level::kError,
            fmt::format("{}: no response from panel (timeout)", label)};
  }
  const protocol::JudgedReply judged = protocol::judge_reply(reply);
  switch (judged.verdict) {
    case protocol::ReplyVerdict::kInvalid:
      return {OutcomeKind::kInvalidReply, diagnostics::Level::kError,
              fmt::format("{}: invalid response frame", label)};
    case protocol::ReplyVerdict::kOtherCommand:
      return {OutcomeKind::kRefused, diagnostics::Level::kError,
              fmt::format("{}: panel returned command 0x{:02X} (expected ACK 0x{:02X})", label,
                          judged.command, protocol::ACK)};
    case protocol::ReplyVerdict::kAcknowledged:
      break;
  }
  return {};
}

}  // namespace net
