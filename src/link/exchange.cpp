#include "link/exchange.h"

#include <array>

#include "diagnostics/log.h"
#include "link/hex.h"
#include "platform/process.h"

namespace net {

namespace {

using Clock = std::chrono::steady_clock;

// Reads one reply until it is complete, the stream ends, a receive times out or a bound is
// reached; what was received is returned for judging. A failed receive ends the run.
protocol::Bytes read_reply(const Connection& connection, const std::string& label) {
  ReplyRead read = start_reply(Clock::now());
  std::array<std::uint8_t, kReceiveChunk> chunk{};
  bool timeout_shortened = false;
  for (;;) {
    const std::chrono::milliseconds wait = receive_wait(read, Clock::now());
    if (wait == std::chrono::milliseconds::zero()) {
      break;
    }
    if (wait < kReceiveTimeout) {
      set_receive_timeout(connection, wait);
      timeout_shortened = true;
    }
    const Received received = receive_some(connection, std::span(chunk).first(receive_room(read)));
    if (received.kind == Received::Kind::kFailed) {
      end_with(read_failure(label, received.error));
    }
    if (received.kind != Received::Kind::kData ||
        take_received(read, std::span(chunk).first(received.count))) {
      break;
    }
  }
  if (timeout_shortened) {
    set_receive_timeout(connection, kReceiveTimeout);
  }
  return std::move(read.bytes);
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
  if (auto error = send_all(connection, frame)) {
    end_with(send_failure(label, *error));
  }
  const protocol::Bytes reply = read_reply(connection, label);
  if (!reply.empty()) {
    diagnostics::log_debug("RX: {}", HexBytes{reply});
  }
  const Outcome outcome = judge_reply_bytes(label, reply);
  if (outcome.kind != OutcomeKind::kAcknowledged) {
    end_with(outcome);
  }
}

void run_frames(const PanelAddress& address, const std::vector<LabelledFrame>& frames) {
  const Connection connection = connect(address);
  set_receive_timeout(connection, kReceiveTimeout);
  set_send_timeout(connection, kSendTimeout);
  for (const LabelledFrame& labelled : frames) {
    send_frame(connection, labelled.frame, labelled.label);
  }
  platform::write_stdout("OK\n");
}

}  // namespace net
