/*
 * Drives a run with blocking sockets: run_frames connects, then has send_frame write each frame
 * and loop over receives until the reply is judged. send_frame follows the steps of a FrameTurn,
 * run_frames those of the Conversation. Failures do not come back to the caller: they go to
 * end_with, which logs and ends the process, so the code after such a call relies on success.
 */
#include "link/exchange.h"

#include <array>

#include "diagnostics/log.h"
#include "link/conversation.h"
#include "link/hex.h"
#include "platform/process.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// The turn's step after one receive. A failed receive ends the run at once.
Step after_receive(FrameTurn& turn, const Received& result, std::span<const std::uint8_t> chunk) {
  switch (result.kind) {
    case Received::Kind::kData:
      // received appends the bytes to the turn's own reply, so chunk is free for the next receive.
      return received(turn, chunk.first(result.count), Clock::now());
    case Received::Kind::kEndOfStream:
      return stream_ended(turn);
    case Received::Kind::kTimedOut:
      return receive_timed_out(turn);
    case Received::Kind::kFailed:
      break;
  }
  end_with(receive_failed(turn, result.error).outcome);
}

}  // namespace

void end_with(const Outcome& outcome) {
  diagnostics::log_event(outcome.level, "{}", outcome.message);
  platform::end_process(platform::kExitFailure);
}

Connection connect(const PanelAddress& address) {
  ConnectResult result = open_connection(address, kConnectTimeout);
  if (auto* error = std::get_if<std::string>(&result)) {
    end_with(connection_failure(address, *error));
  }
  return std::get<Connection>(std::move(result));
}

void send_frame(const Connection& connection, const protocol::Bytes& frame,
                const std::string& label) {
  diagnostics::log_debug("TX: {}", HexBytes{frame});
  FrameTurn turn{label};
  if (auto error = send_all(connection, frame)) {
    end_with(send_failed(turn, *error).outcome);
  }
  // The connection's receive time-out is the receive wait; it is set shorter only near the
  // reply's deadline, and set back after.
  std::array<std::uint8_t, kReceiveChunk> chunk{};
  bool timeout_shortened = false;
  Step step = sent(turn, Clock::now());
  while (step.kind == Step::Kind::kReceive) {
    // The wait is below the receive time-out only when the deadline is nearer than that. From then
    // on it can only shrink, so the full time-out need not be set back inside the loop.
    if (step.wait < kReceiveTimeout) {
      set_receive_timeout(connection, step.wait);
      timeout_shortened = true;
    }
    const Received result = receive_some(connection, std::span(chunk).first(step.room));
    step = after_receive(turn, result, chunk);
  }
  // The next frame uses the same connection and counts on the full time-out.
  if (timeout_shortened) {
    set_receive_timeout(connection, kReceiveTimeout);
  }
  if (!step.reply.empty()) {
    diagnostics::log_debug("RX: {}", HexBytes{step.reply});
  }
  if (step.outcome.kind != OutcomeKind::kAcknowledged) {
    end_with(step.outcome);
  }
}

void run_frames(const PanelAddress& address, const std::vector<LabelledFrame>& frames) {
  Conversation conversation = start_conversation(address, frames);
  const Connection connection = connect(address);
  set_receive_timeout(connection, kReceiveTimeout);
  set_send_timeout(connection, kSendTimeout);
  // Each frame's turn returns only once the frame is acknowledged.
  for (Step step = connected(conversation); step.kind == Step::Kind::kSend;
       step = after_turn(conversation, {.kind = Step::Kind::kJudged})) {
    // A return from here means acknowledged, so a bare kJudged step with its default Outcome is
    // enough for after_turn to move on. With no frames the loop is skipped, and OK follows the
    // connection alone.
    send_frame(connection, step.frame->frame, step.frame->label);
  }
  platform::write_stdout("OK\n");
}

}  // namespace net
