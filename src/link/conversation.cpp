/*
 * Steps a run through its frames without touching a socket: each event function updates the state
 * it is given and returns what the driver is to do next. Events of one frame go to a FrameTurn and
 * end in a kJudged step. after_turn takes that verdict, counts it and alone moves the Conversation
 * on to its next frame. interrupt only marks a run that is already exchanging, and after_turn acts
 * on the mark.
 */
#include "link/conversation.h"

#include <utility>

#include "link/socket.h"

namespace net {

namespace {

using std::chrono::milliseconds;

Step judged(Outcome outcome, std::span<const std::uint8_t> reply = {}) {
  return {.kind = Step::Kind::kJudged, .reply = reply, .outcome = std::move(outcome)};
}

Step verdict(const FrameTurn& turn) {
  return judged(judge_reply_bytes(turn.label, turn.read.bytes), turn.read.bytes);
}

// The next receive at `now`, or once the reply's deadline has passed, the verdict instead.
Step next_receive(const FrameTurn& turn, TimePoint now) {
  // A zero wait means the deadline has passed, so a kReceive step from here has a wait above zero.
  const milliseconds wait = receive_wait(turn.read, now);
  if (wait == milliseconds::zero()) {
    return verdict(turn);
  }
  return {.kind = Step::Kind::kReceive, .wait = wait, .room = receive_room(turn.read)};
}

// The step points into the driver's frames instead of copying one, and next has to be below their
// count.
Step send_step(const Conversation& conversation) {
  return {.kind = Step::Kind::kSend,
          .wait = kSendTimeout,
          .frame = &conversation.frames[conversation.next]};
}

Step finish(Conversation& conversation, Outcome outcome, std::span<const std::uint8_t> reply = {}) {
  conversation.stage = Conversation::Stage::kDone;
  conversation.outcome = std::move(outcome);
  return {.kind = Step::Kind::kDone, .reply = reply};
}

}  // namespace

Step sent(FrameTurn& turn, TimePoint now) {
  // The previous reply's buffer is handed back for reuse, so spans over that reply end here.
  turn.read = start_reply(now, std::move(turn.read.bytes));
  return next_receive(turn, now);
}

Step send_failed(FrameTurn& turn, std::string_view error) {
  return judged(send_failure(turn.label, error));
}

Step send_timed_out(FrameTurn& turn) {
  return send_failed(turn, send_timeout_text());
}

Step received(FrameTurn& turn, std::span<const std::uint8_t> bytes, TimePoint now) {
  if (take_received(turn.read, bytes)) {
    return verdict(turn);
  }
  return next_receive(turn, now);
}

Step stream_ended(FrameTurn& turn) {
  return verdict(turn);
}

Step receive_timed_out(FrameTurn& turn) {
  return verdict(turn);
}

Step receive_failed(FrameTurn& turn, std::string_view error) {
  return judged(read_failure(turn.label, error));
}

Conversation start_conversation(const PanelAddress& address,
                                std::span<const LabelledFrame> frames) {
  return {.address = address, .frames = frames};
}

Step connect_step() {
  return {.kind = Step::Kind::kConnect, .wait = kConnectTimeout};
}

Step connected(Conversation& conversation) {
  conversation.stage = Conversation::Stage::kExchanging;
  if (conversation.frames.empty()) {
    return finish(conversation, {});
  }
  return send_step(conversation);
}

Step connect_failed(Conversation& conversation, std::string_view error) {
  return finish(conversation, connection_failure(conversation.address, error));
}

Step connect_timed_out(Conversation& conversation) {
  return connect_failed(conversation, kConnectTimedOut);
}

Step after_turn(Conversation& conversation, Step turn_step) {
  if (turn_step.kind != Step::Kind::kJudged) {
    return turn_step;
  }
  Outcome& outcome = turn_step.outcome;
  // Only a failed send leaves the frame uncounted; after a failed read or a refusal it still
  // counts as sent.
  if (outcome.kind != OutcomeKind::kSendFailed) {
    ++conversation.sent;
  }
  if (outcome.kind != OutcomeKind::kAcknowledged) {
    return finish(conversation, std::move(outcome), turn_step.reply);
  }
  ++conversation.acknowledged;
  // The last acknowledgement is tested before stop_asked, so a run whose frames are all
  // acknowledged ends as a success even when asked to stop. With three frames, a stop during the
  // second ends the run as interrupted after 2.
  if (++conversation.next == conversation.frames.size()) {
    return finish(conversation, {}, turn_step.reply);
  }
  if (conversation.stop_asked) {
    return finish(conversation, interruption(conversation.acknowledged), turn_step.reply);
  }
  Step next = send_step(conversation);
  next.reply = turn_step.reply;
  return next;
}

bool interrupt(Conversation& conversation) {
  if (conversation.stage == Conversation::Stage::kDone) {
    return false;
  }
  conversation.stop_asked = true;
  if (conversation.stage != Conversation::Stage::kConnecting) {
    return false;
  }
  // The step is dropped, as the driver learns of the end from the returned true.
  finish(conversation, not_started());
  return true;
}

}  // namespace net
