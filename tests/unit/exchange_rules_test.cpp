/*
 * Tests the rules for reading and judging a panel's reply without a socket or a running clock, by
 * passing in times and bytes. A ReplyRead collects chunks until take_received says to stop, and
 * its wait shrinks as the deadline nears. Judging the bytes gives an outcome with a kind, a
 * message and a log level.
 */
#include "link/exchange_rules.h"

#include <gtest/gtest.h>

#include "from_hex.h"

namespace net {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(ExchangeRules, AReplyIsReadUntilItsEndTheBoundOrTheDeadline) {
  const Clock::time_point now{};
  ReplyRead read = start_reply(now);
  // The wait is the shorter of the receive timeout and the time left, and zero once the deadline
  // has passed.
  EXPECT_EQ(receive_wait(read, now), kReceiveTimeout);
  EXPECT_EQ(receive_wait(read, now + kMaxReplyTime - milliseconds(1200)), milliseconds(1200));
  EXPECT_EQ(receive_wait(read, now + kMaxReplyTime + milliseconds(1)), milliseconds::zero());

  EXPECT_FALSE(take_received(read, protocol::from_hex("C0 01")));
  // C1 ends the reply even in the middle of a chunk; the FF behind it is kept too.
  EXPECT_TRUE(take_received(read, protocol::from_hex("80 08 C1 FF")));
  EXPECT_EQ(read.bytes, protocol::from_hex("C0 01 80 08 C1 FF"));

  // Without an end delimiter, reading stops at the bound, never past it.
  ReplyRead flood = start_reply(now);
  const protocol::Bytes chunk(kReceiveChunk, 0x00);
  // receive_room cuts the chunk to what still fits; the assertion ends the loop if the bound is
  // reached unreported.
  while (!take_received(flood, std::span(chunk).first(receive_room(flood)))) {
    ASSERT_LT(flood.bytes.size(), kMaxReplyBytes);
  }
  EXPECT_EQ(flood.bytes.size(), kMaxReplyBytes);
}

TEST(ExchangeRules, VerdictsOnWhatWasRead) {
  struct Case {
    std::string reply;
    OutcomeKind kind;
    std::string message;
  };
  // In the last case 1B 28 stands for an escaped 08, and the 15 of the second frame is not looked
  // at.
  const Case cases[] = {
      {"", OutcomeKind::kNoResponse, "variable 2: no response from panel (timeout)"},
      {"C1", OutcomeKind::kInvalidReply, "variable 2: invalid response frame"},
      {"C0 01 80 C1", OutcomeKind::kInvalidReply, "variable 2: invalid response frame"},
      {"C0 01 80 15 00 00 00 00 95 C1", OutcomeKind::kRefused,
       "variable 2: panel returned command 0x15 (expected ACK 0x08)"},
      {"C0 01 80 05 C1", OutcomeKind::kRefused,
       "variable 2: panel returned command 0x05 (expected ACK 0x08)"},
      // Only the reply command counts, escaped or not, whatever its checksum.
      {"FF C0 01 80 1B 28 00 00 C1 C0 01 80 15 C1", OutcomeKind::kAcknowledged, ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome = judge_reply_bytes("variable 2", protocol::from_hex(c.reply));
    EXPECT_EQ(outcome.kind, c.kind) << c.reply;
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.level, c.kind == OutcomeKind::kAcknowledged ? diagnostics::Level::kInfo
                                                                  : diagnostics::Level::kError);
  }
}

}  // namespace

}  // namespace net
