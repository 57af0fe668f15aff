// The rules of lumenctl's conversation with a panel, as plain values: its time-outs and bounds,
// how a reply is read and when it is complete, and what becomes of a run, with the words that
// report it. The conversation (link/conversation.h) applies them in their order, and lumenctl's
// exchange (link/exchange.h) and lumenfleet drive it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "diagnostics/level.h"
#include "link/address.h"
#include "protocol/frame.h"

namespace net {

/// How long a connection may take to be established.
inline constexpr std::chrono::milliseconds kConnectTimeout{5000};
/// How long each single receive waits for bytes.
inline constexpr std::chrono::milliseconds kReceiveTimeout{5000};
/// How long each single send may take.
inline constexpr std::chrono::milliseconds kSendTimeout{5000};
/// Each receive reads at most this much.
inline constexpr std::size_t kReceiveChunk = 256;
/// A reply never grows past this, so a peer that never ends its frame cannot exhaust memory.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{64} * 1024;
/// Reading one reply never takes longer than this, however slowly the bytes trickle in.
inline constexpr std::chrono::milliseconds kMaxReplyTime{30000};

/// A request frame and the short text that names it in log messages.
struct LabelledFrame {
  protocol::Bytes frame;
  std::string label;
};

/// A reply being read: the bytes so far, and the time by which reading stops whatever arrives.
struct ReplyRead {
  protocol::Bytes bytes;
  std::chrono::steady_clock::time_point deadline;
};

/// A reply about to be read, its frame sent at `now`, into `storage` (emptied first): the bytes
/// of a reply before it, whose room the new one may use.
ReplyRead start_reply(std::chrono::steady_clock::time_point now, protocol::Bytes storage = {});

/// How long the next receive may wait at `now`: the receive time-out, less near the deadline,
/// and zero once the deadline has passed, when reading stops.
std::chrono::milliseconds receive_wait(const ReplyRead& read,
                                       std::chrono::steady_clock::time_point now);

/// How many bytes the next receive may take: a chunk, or what is left below the bound.
std::size_t receive_room(const ReplyRead& read);

/// Takes the bytes of one receive; true once reading stops: an end delimiter arrived, or the
/// bound is reached.
bool take_received(ReplyRead& read, std::span<const std::uint8_t> arrived);

/// What became of a run at a panel: of its last step, or of the run around it.
enum class OutcomeKind {
  kAcknowledged,   ///< the panel acknowledged the frame
  kCannotResolve,  ///< the host text gave no address
  kConnectFailed,  ///< no connection within the time-out
  kSendFailed,     ///< the frame could not be written
  kReadFailed,     ///< a receive failed other than by its time-out
  kNoResponse,     ///< not a byte arrived: the receive timed out or the stream ended
  kInvalidReply,   ///< bytes arrived, but no reply frame with a reply command
  kRefused,        ///< the reply carried another command than the acknowledgement
  kInterrupted,    ///< asked to stop, it ended after the verdict on a frame that was not its last
  kNotStarted,     ///< asked to stop before anything was sent
};

/// An outcome, with the level and the message of the event that reports it; an acknowledgement
/// has no message.
struct Outcome {
  OutcomeKind kind = OutcomeKind::kAcknowledged;
  diagnostics::Level level = diagnostics::Level::kInfo;
  std::string message;
};

/// The host text `address_text` could not be resolved: the resolver's `error`.
Outcome resolution_failure(std::string_view address_text, std::string_view error);

/// No connection to `address`: the socket layer's `error`.
Outcome connection_failure(const PanelAddress& address, std::string_view error);

/// The frame labelled `label` could not be sent: the socket layer's `error`.
Outcome send_failure(std::string_view label, std::string_view error);

/// A receive for the frame labelled `label` failed: the socket layer's `error`.
Outcome read_failure(std::string_view label, std::string_view error);

/// The run was asked to stop after `acknowledged` of its frames, with frames left.
Outcome interruption(std::size_t acknowledged);

/// The run was asked to stop before any of its frames was sent.
Outcome not_started();

/// The verdict on the bytes that were read for the frame labelled `label`: none at all, no valid
/// reply frame, another reply command, or the acknowledgement.
Outcome judge_reply_bytes(std::string_view label, std::span<const std::uint8_t> reply);

}  // namespace net
