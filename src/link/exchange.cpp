#include "link/exchange.h"

#include <array>
#include <chrono>

#include "diagnostics/log.h"
#include "link/hex.h"
#include "platform/process.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kConnectTimeout{5000};
constexpr milliseconds kReceiveTimeout{5000};
constexpr milliseconds kSendTimeout{5000};
/// Each receive reads at most this much.
constexpr std::size_t kReceiveChunk = 256;
/// A reply buffer never grows past this, so a peer that never ends its frame cannot exhaust memory.
constexpr std::size_t kMaxReplyBytes = std::size_t{64} * 1024;
/// Reading one reply never takes longer than this, however slowly the bytes trickle in.
constexpr milliseconds kMaxReplyTime{30000};

// Reads one reply until an end delimiter arrives, the stream ends, a receive times out or a
// bound is reached; what was received is returned for judging. A failed receive ends the run.
Bytes read_reply(const Connection& connection, const std::string& label) {
  Bytes reply;
  std::array<std::uint8_t, kReceiveChunk> chunk{};
  const auto deadline = Clock::now() + kMaxReplyTime;
  bool timeout_shortened = false;
  while (reply.size() < kMaxReplyBytes) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) {
      break;
    }
    if (left < kReceiveTimeout) {
      set_receive_timeout(connection, left);
      timeout_shortened = true;
    }
    const std::size_t room = std::min(chunk.size(), kMaxReplyBytes - reply.size());
    const Received received = receive_some(connection, std::span(chunk).first(room));
    if (received.kind == Received::Kind::kFailed) {
      log_error("{}: read failed: {}", label, received.error);
      end_process(kExitFailure);
    }
    if (received.kind != Received::Kind::kData) {
      break;
    }
    const auto arrived = std::span(chunk).first(received.count);
    reply.insert(reply.end(), arrived.begin(), arrived.end());
    if (reply_complete(arrived)) {
      break;
    }
  }
  if (timeout_shortened) {
    set_receive_timeout(connection, kReceiveTimeout);
  }
  return reply;
}

}  // namespace

Connection connect(const PanelAddress& address) {
  ConnectResult result = open_connection(address, kConnectTimeout);
  if (auto* error = std::get_if<std::string>(&result)) {
    log_error("connection to {} failed: {}", address_text(address), *error);
    end_process(kExitFailure);
  }
  return std::get<Connection>(std::move(result));
}

void send_frame(const Connection& connection, const Bytes& frame, const std::string& label) {
  log_debug("TX: {}", HexBytes{frame});
  if (auto error = send_all(connection, frame)) {
    log_error("{}: send failed: {}", label, *error);
    end_process(kExitFailure);
  }

  const Bytes reply = read_reply(connection, label);
  if (reply.empty()) {
    log_error("{}: no response from panel (timeout)", label);
    end_process(kExitFailure);
  }
  log_debug("RX: {}", HexBytes{reply});

  const JudgedReply judged = judge_reply(reply);
  switch (judged.verdict) {
    case ReplyVerdict::kInvalid:
      log_error("{}: invalid response frame", label);
      end_process(kExitFailure);
    case ReplyVerdict::kOtherCommand:
      log_error("{}: panel returned command 0x{:02X} (expected ACK 0x{:02X})", label,
                judged.command, ACK);
      end_process(kExitFailure);
    case ReplyVerdict::kAcknowledged:
      return;
  }
}

void run_frames(const PanelAddress& address, const std::vector<LabelledFrame>& frames) {
  const Connection connection = connect(address);
  set_receive_timeout(connection, kReceiveTimeout);
  set_send_timeout(connection, kSendTimeout);
  for (const LabelledFrame& labelled : frames) {
    send_frame(connection, labelled.frame, labelled.label);
  }
  write_stdout("OK\n");
}
