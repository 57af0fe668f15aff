/*
 * Runs a conversation with a panel without a socket: drive feeds a scripted list of events, on a
 * clock of its own, to the functions that a real driver would call, and records the steps they ask
 * for. The result of a send or a receive goes first to the FrameTurn of the current frame;
 * after_turn then passes it to the Conversation, which gives the next step. The tables compare the
 * steps, the outcome and the counts of frames. The last two tests run the loop by hand to find
 * where an endless reply is cut off, by size and by time.
 */
#include "link/conversation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "from_hex.h"
#include "link/hex.h"
#include "link/socket.h"

namespace net {

namespace {

using std::chrono::milliseconds;

// What a driver is told, at a time after the start of the run on a fake clock.
struct Event {
  // Connecting, sending and receiving have separate failure and timeout kinds because each leads
  // to a different call in drive. kTimedOut belongs to the receive, and kEnded means that the
  // other side closed the connection.
  enum class Kind {
    kConnected,
    kConnectFailed,
    kConnectTimedOut,
    kSent,
    kSendFailed,
    kSendTimedOut,
    kReceived,
    kEnded,
    kTimedOut,
    kReceiveFailed,
    kInterrupt,
  };
  Kind kind;
  // Read for sent and received events, the two whose calls take a time; it has no effect on the
  // others.
  milliseconds at{};
  // The bytes received, as hex, or the socket layer's error text.
  std::string text;
};

// The functions that make events share their names with those that drive calls, and the arguments
// tell them apart: connected() makes an event, while connected(conversation) moves the
// conversation on.
Event connected() {
  return {Event::Kind::kConnected};
}
Event connect_failed(std::string error) {
  return {Event::Kind::kConnectFailed, {}, std::move(error)};
}
Event connect_timed_out() {
  return {Event::Kind::kConnectTimedOut};
}
Event sent(int at = 0) {
  return {Event::Kind::kSent, milliseconds(at)};
}
Event send_failed(std::string error) {
  return {Event::Kind::kSendFailed, {}, std::move(error)};
}
Event send_timed_out() {
  return {Event::Kind::kSendTimedOut};
}
Event bytes(std::string hex_text, int at = 0) {
  return {Event::Kind::kReceived, milliseconds(at), std::move(hex_text)};
}
// A whole reply between its delimiters C0 and C1, with the acknowledging command 0x08 as its
// fourth byte.
Event ack(int at = 0) {
  return bytes("C0 01 80 08 C1", at);
}
Event ended() {
  return {Event::Kind::kEnded};
}
Event timed_out() {
  return {Event::Kind::kTimedOut};
}
Event receive_failed(std::string error) {
  return {Event::Kind::kReceiveFailed, {}, std::move(error)};
}
Event interrupt() {
  return {Event::Kind::kInterrupt};
}

using Lines = std::vector<std::string>;

// Turns a step into a short line so that a run can be compared as a list of strings. "receive 256
// 5000" means room for 256 bytes and a wait of 5000 milliseconds.
std::string described(const Step& step) {
  const auto wait = std::to_string(step.wait.count());
  switch (step.kind) {
    case Step::Kind::kConnect:
      return "connect " + wait;
    case Step::Kind::kSend:
      // The frame pointer is followed for a send step alone; drive does the same.
      return "send " + step.frame->label + " " + wait;
    case Step::Kind::kReceive:
      return "receive " + std::to_string(step.room) + " " + wait;
    // No expected list contains this word, so a row fails if after_turn hands out a bare verdict
    // instead of the step that follows from it.
    case Step::Kind::kJudged:
      return "judged";
    case Step::Kind::kDone:
      break;
  }
  return "done";
}

// A run of `frames` driven through `events` as a driver drives it: each step it is given, with
// the RX event it would log first, and how the run ended.
struct Driven {
  Lines steps;
  Conversation conversation;
};

// Plays the driver's part: one event is the answer to the step under way, and the step that
// results is recorded. An interrupt may come between the two. The first step, connecting, is
// recorded before any event.
Driven drive(const std::vector<LabelledFrame>& frames, const std::vector<Event>& events) {
  const TimePoint start{};
  // The address matters for its text, which appears in the messages about failed connections.
  Driven driven{{}, start_conversation({false, {127, 0, 0, 1}, 7210}, frames)};
  Conversation& conversation = driven.conversation;
  // One turn serves all the frames of a run. This function sets nothing in it but the label; the
  // rest is left to the calls that take it.
  FrameTurn turn;
  protocol::Bytes chunk;
  Step step = connect_step();
  driven.steps.push_back(described(step));
  for (const Event& event : events) {
    const TimePoint now = start + event.at;
    switch (event.kind) {
      case Event::Kind::kConnected:
        step = connected(conversation);
        break;
      case Event::Kind::kConnectFailed:
        step = connect_failed(conversation, event.text);
        break;
      case Event::Kind::kConnectTimedOut:
        step = connect_timed_out(conversation);
        break;
      case Event::Kind::kSent:
        step = after_turn(conversation, sent(turn, now));
        break;
      case Event::Kind::kSendFailed:
        step = after_turn(conversation, send_failed(turn, event.text));
        break;
      case Event::Kind::kSendTimedOut:
        step = after_turn(conversation, send_timed_out(turn));
        break;
      case Event::Kind::kReceived:
        chunk = protocol::from_hex(event.text);
        step = after_turn(conversation, received(turn, chunk, now));
        break;
      case Event::Kind::kEnded:
        step = after_turn(conversation, stream_ended(turn));
        break;
      case Event::Kind::kTimedOut:
        step = after_turn(conversation, receive_timed_out(turn));
        break;
      case Event::Kind::kReceiveFailed:
        step = after_turn(conversation, receive_failed(turn, event.text));
        break;
      case Event::Kind::kInterrupt:
        // The call returns true when the run ends at once, as it does while connecting. With a
        // frame under way, or once the run is over, it returns false: no step is recorded and the
        // next event is handled.
        if (!interrupt(conversation)) {
          continue;  // the step under way goes on
        }
        // A default step is described as "done" and has no reply to log.
        step = {};
        break;
    }
    // The reply is recorded before the step that follows it, in the order a log would show them.
    if (!step.reply.empty()) {
      driven.steps.push_back("RX " + hex(step.reply));
    }
    driven.steps.push_back(described(step));
    // The turn needs the label of the frame about to be sent, since failures are reported under
    // it, as in "variable 2: send failed".
    if (step.kind == Step::Kind::kSend) {
      turn.label = step.frame->label;
    }
  }
  return driven;
}

// The frames are identical but for their labels, counted from 1, by which steps and messages tell
// them apart. A count of zero gives an empty list.
std::vector<LabelledFrame> frames(int count) {
  std::vector<LabelledFrame> out;
  for (int i = 1; i <= count; ++i) {
    out.push_back({protocol::from_hex("C0 01 80 68 C1"), "variable " + std::to_string(i)});
  }
  return out;
}

// Error texts handed in by the events; the tests check that they reach the outcome's message
// unchanged.
const std::string kRefused = "Connection refused (os error 111)";
const std::string kReset = "Connection reset by peer (os error 104)";

TEST(Conversation, EachOutcomeWithItsCountsAndSteps) {
  struct Case {
    std::string name;
    int frames;
    std::vector<Event> events;
    OutcomeKind outcome;
    std::string message;
    // Counts the frames written in full, whatever became of their replies. A failed send does not
    // count: when the second frame cannot be sent, this stays at 1.
    std::size_t sent;
    std::size_t acknowledged;
    Lines steps;
  };
  // Whether a byte has arrived decides between two outcomes: silence or a close before the first
  // byte means no response, and after it an invalid reply. The verdict comes from the first
  // complete reply, so in the row with pieces the 0x15 frame behind the acknowledgement changes
  // nothing, though its bytes are logged with the rest.
  const Case cases[] = {
      {"two frames acknowledged",
       2,
       {connected(), sent(), ack(3), sent(3), ack(5)},
       OutcomeKind::kAcknowledged,
       "",
       2,
       2,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1",
        "send variable 2 5000", "receive 256 5000", "RX C0 01 80 08 C1", "done"}},
      {"no frames: connected, then done",
       0,
       {connected()},
       OutcomeKind::kAcknowledged,
       "",
       0,
       0,
       {"connect 5000", "done"}},
      // A reply in pieces is read on; bytes after the end delimiter are dropped with the reply.
      {"a reply in pieces",
       2,
       {connected(), sent(), bytes("C0 01", 1), bytes("80 08 C1 C0 01 80 15 C1", 2), sent(2),
        ack(4)},
       OutcomeKind::kAcknowledged,
       "",
       2,
       2,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "receive 256 5000",
        "RX C0 01 80 08 C1 C0 01 80 15 C1", "send variable 2 5000", "receive 256 5000",
        "RX C0 01 80 08 C1", "done"}},
      {"connection refused",
       2,
       {connect_failed(kRefused)},
       OutcomeKind::kConnectFailed,
       "connection to 127.0.0.1:7210 failed: " + kRefused,
       0,
       0,
       {"connect 5000", "done"}},
      {"connection timed out",
       1,
       {connect_timed_out()},
       OutcomeKind::kConnectFailed,
       "connection to 127.0.0.1:7210 failed: connection timed out",
       0,
       0,
       {"connect 5000", "done"}},
      {"send failed on the second frame",
       2,
       {connected(), sent(), ack(), send_failed("Broken pipe (os error 32)")},
       OutcomeKind::kSendFailed,
       "variable 2: send failed: Broken pipe (os error 32)",
       1,
       1,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1",
        "send variable 2 5000", "done"}},
      {"send timed out",
       1,
       {connected(), send_timed_out()},
       OutcomeKind::kSendFailed,
       "variable 1: send failed: " + send_timeout_text(),
       0,
       0,
       {"connect 5000", "send variable 1 5000", "done"}},
      // Not a byte: the receive's wait ran out, or the panel closed the connection.
      {"silent",
       2,
       {connected(), sent(), timed_out()},
       OutcomeKind::kNoResponse,
       "variable 1: no response from panel (timeout)",
       1,
       0,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "done"}},
      {"closed after the first acknowledgement",
       2,
       {connected(), sent(), ack(), sent(), ended()},
       OutcomeKind::kNoResponse,
       "variable 2: no response from panel (timeout)",
       2,
       1,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1",
        "send variable 2 5000", "receive 256 5000", "done"}},
      {"closed in the middle of a reply",
       1,
       {connected(), sent(), bytes("C0 01 80"), ended()},
       OutcomeKind::kInvalidReply,
       "variable 1: invalid response frame",
       1,
       0,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "receive 256 5000",
        "RX C0 01 80", "done"}},
      {"silence in the middle of a reply",
       1,
       {connected(), sent(), bytes("C0 01 80"), timed_out()},
       OutcomeKind::kInvalidReply,
       "variable 1: invalid response frame",
       1,
       0,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "receive 256 5000",
        "RX C0 01 80", "done"}},
      {"an end delimiter alone",
       1,
       {connected(), sent(), bytes("C1")},
       OutcomeKind::kInvalidReply,
       "variable 1: invalid response frame",
       1,
       0,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C1", "done"}},
      // What arrived before a failed receive is dropped unlogged.
      {"reset in the middle of a reply",
       2,
       {connected(), sent(), ack(), sent(), bytes("C0 01 80"), receive_failed(kReset)},
       OutcomeKind::kReadFailed,
       "variable 2: read failed: " + kReset,
       2,
       1,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1",
        "send variable 2 5000", "receive 256 5000", "receive 256 5000", "done"}},
      {"refused on the second frame",
       3,
       {connected(), sent(), ack(), sent(), bytes("C0 01 80 05 C1")},
       OutcomeKind::kRefused,
       "variable 2: panel returned command 0x05 (expected ACK 0x08)",
       2,
       1,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1",
        "send variable 2 5000", "receive 256 5000", "RX C0 01 80 05 C1", "done"}},
  };
  for (const Case& c : cases) {
    const Driven driven = drive(frames(c.frames), c.events);
    const Conversation& end = driven.conversation;
    EXPECT_EQ(driven.steps, c.steps) << c.name;
    // Holds for each row: success or failure, the scripted events must bring the run to its end.
    EXPECT_EQ(end.stage, Conversation::Stage::kDone) << c.name;
    EXPECT_EQ(end.outcome.kind, c.outcome) << c.name;
    EXPECT_EQ(end.outcome.message, c.message) << c.name;
    EXPECT_EQ(end.sent, c.sent) << c.name;
    EXPECT_EQ(end.acknowledged, c.acknowledged) << c.name;
  }
}

// Each run has three frames, so an interrupt during the first one leaves two that must not be
// sent.
TEST(Conversation, AnInterruptEndsTheRunAfterTheVerdictOnItsCurrentFrame) {
  struct Case {
    std::string name;
    std::vector<Event> events;
    OutcomeKind outcome;
    std::string message;
    std::size_t sent;
    std::size_t acknowledged;
    Lines steps;
  };
  // An interrupt takes effect once the reply to the current frame is judged. If that reply is a
  // refusal, the refusal is the outcome. If it acknowledges the last frame, nothing was cut short
  // and the run counts as acknowledged; a second interrupt makes no difference.
  const Case cases[] = {
      // Nothing was sent: the connection is abandoned.
      {"while connecting",
       {interrupt()},
       OutcomeKind::kNotStarted,
       "not started: the run was interrupted",
       0,
       0,
       {"connect 5000", "done"}},
      {"while the first frame is written",
       {connected(), interrupt(), sent(), ack()},
       OutcomeKind::kInterrupted,
       "interrupted after 1 of its frames",
       1,
       1,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1", "done"}},
      {"while a reply is read",
       {connected(), sent(), bytes("C0 01"), interrupt(), bytes("80 08 C1")},
       OutcomeKind::kInterrupted,
       "interrupted after 1 of its frames",
       1,
       1,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "receive 256 5000",
        "RX C0 01 80 08 C1", "done"}},
      // The verdict on the frame under way stands, a failure or the run's last acknowledgement.
      {"before a refusal",
       {connected(), sent(), interrupt(), bytes("C0 01 80 15 C1")},
       OutcomeKind::kRefused,
       "variable 1: panel returned command 0x15 (expected ACK 0x08)",
       1,
       0,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 15 C1", "done"}},
      {"during the last frame",
       {connected(), sent(), ack(), sent(), ack(), sent(), interrupt(), interrupt(), ack()},
       OutcomeKind::kAcknowledged,
       "",
       3,
       3,
       {"connect 5000", "send variable 1 5000", "receive 256 5000", "RX C0 01 80 08 C1",
        "send variable 2 5000", "receive 256 5000", "RX C0 01 80 08 C1", "send variable 3 5000",
        "receive 256 5000", "RX C0 01 80 08 C1", "done"}},
      {"after the run is over",
       {connect_failed(kRefused), interrupt()},
       OutcomeKind::kConnectFailed,
       "connection to 127.0.0.1:7210 failed: " + kRefused,
       0,
       0,
       {"connect 5000", "done"}},
  };
  for (const Case& c : cases) {
    const Driven driven = drive(frames(3), c.events);
    const Conversation& end = driven.conversation;
    EXPECT_EQ(driven.steps, c.steps) << c.name;
    EXPECT_EQ(end.outcome.kind, c.outcome) << c.name;
    EXPECT_EQ(end.outcome.message, c.message) << c.name;
    EXPECT_EQ(end.sent, c.sent) << c.name;
    EXPECT_EQ(end.acknowledged, c.acknowledged) << c.name;
  }
}

// A reply that never ends: it is read up to its bound and judged there, never past it.
TEST(Conversation, AReplyStopsAtItsBound) {
  const std::vector<LabelledFrame> one = frames(1);
  // The address stays at its default, as no message in this test names it.
  Conversation conversation = start_conversation({}, one);
  // The send step this returns is not needed; the test goes on as if the frame had been written.
  connected(conversation);
  // The label differs from the frame's own "variable 1", so the message at the end shows that it
  // is taken from the turn.
  FrameTurn turn{"display on"};
  // All times in this test are zero, so the deadline cannot be what ends the reply.
  Step step = after_turn(conversation, sent(turn, {}));
  // A first piece of 100 bytes puts the bound inside a chunk.
  protocol::Bytes piece(100, 0x00);
  std::vector<std::size_t> rooms;
  while (step.kind == Step::Kind::kReceive) {
    rooms.push_back(step.room);
    // Hands over no more than the step has room for, as a real receive would.
    const std::size_t count = std::min(step.room, piece.size());
    step = after_turn(conversation, received(turn, std::span(piece).first(count), {}));
    piece.assign(kReceiveChunk, 0x00);
  }
  EXPECT_EQ(step.kind, Step::Kind::kDone);
  // The reply holds exactly the bound: the last receive had room for just the bytes that were
  // left.
  EXPECT_EQ(step.reply.size(), kMaxReplyBytes);
  EXPECT_EQ(rooms.front(), kReceiveChunk);
  // The first piece falls short of a chunk, so the later full chunks do not end on a chunk
  // boundary, and the last room is what remains before the bound. With chunks of 256 and a bound
  // that is a multiple of 256, that would be 156 bytes.
  EXPECT_EQ(rooms.back(), (kMaxReplyBytes - 100) % kReceiveChunk);
  EXPECT_EQ(conversation.outcome.message, "display on: invalid response frame");
}

// A panel that trickles a byte every 4.9 s is judged 30 s after the frame was sent: the receive
// waits its 5 s until the deadline is nearer than that.
TEST(Conversation, AReplyStopsAtItsDeadline) {
  const std::vector<LabelledFrame> one = frames(1);
  Conversation conversation = start_conversation({}, one);
  connected(conversation);
  FrameTurn turn{"display on"};
  // Not zero, so that a deadline counted from the start of the run instead of from the send would
  // fail the test.
  const TimePoint sent_at = TimePoint{} + milliseconds(700);
  Step step = after_turn(conversation, sent(turn, sent_at));
  const protocol::Bytes byte{0x00};
  std::vector<long long> waits;
  TimePoint now = sent_at;
  while (step.kind == Step::Kind::kReceive) {
    waits.push_back(step.wait.count());
    // The clock moves to when the byte arrives or, if that is sooner, to the end of the wait.
    now += std::min(step.wait, milliseconds(4900));
    step = after_turn(conversation, received(turn, byte, now));
  }
  EXPECT_EQ(now - sent_at, kMaxReplyTime);
  // Six bytes at 4.9 s take 29.4 s. The sixth wait begins at 24.5 s with 5.5 s left, so it is
  // still the full 5 s; the seventh has the remaining 600 ms.
  EXPECT_EQ(waits, (std::vector<long long>{5000, 5000, 5000, 5000, 5000, 5000, 600}));
  // One byte came in each wait, including the one that arrived right at the deadline.
  EXPECT_EQ(step.reply.size(), waits.size());
  // Bytes did arrive, but no end delimiter, so the reply is invalid and does not count as silence.
  EXPECT_EQ(conversation.outcome.kind, OutcomeKind::kInvalidReply);
}

}  // namespace

}  // namespace net
