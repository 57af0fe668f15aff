// The order of a conversation with a panel, as values: connect; then each frame in turn is
// sent, its reply read within the bounds of link/exchange_rules.h and judged, and the next frame
// follows only an acknowledgement. No I/O and no clock: a driver does what a step says with its
// own sockets, tells what happened and when, and is given the next step. lumenctl drives it with
// blocking sockets, lumenfleet on its event loop.
//
// A run is a Conversation; each of its frames is a FrameTurn. The turn's events give either the
// next receive or its verdict (kJudged), which after_turn makes the run's next step.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "link/address.h"
#include "link/exchange_rules.h"
#include "protocol/frame.h"

namespace net {

/// The times a driver tells the conversation of.
using TimePoint = std::chrono::steady_clock::time_point;

/// What a driver does next, or how a frame's turn ended.
struct Step {
  enum class Kind {
    kConnect,  ///< open the connection, waiting at most `wait`
    kSend,     ///< write `frame` whole (its "TX" event first), waiting at most `wait` for it
    kReceive,  ///< receive at most `room` bytes, waiting at most `wait` for them
    kJudged,   ///< the turn is over with `outcome` (only from a turn's events)
    kDone,     ///< the run is over: its outcome and counts are the conversation's
  };
  Kind kind = Kind::kDone;
  std::chrono::milliseconds wait{};
  /// For kSend.
  const LabelledFrame* frame = nullptr;
  /// For kReceive.
  std::size_t room = 0;
  /// The whole reply that was just judged, for the driver's "RX" event before it acts on the
  /// verdict; empty when nothing was received or nothing was judged. Valid until the turn's
  /// next event.
  std::span<const std::uint8_t> reply;
  /// For kJudged: the verdict on the frame.
  Outcome outcome;
};

/// One frame's turn: written, then its reply read until it holds an end delimiter, the stream
/// ends, a receive times out, the reply reaches its bound or its deadline, or a receive fails;
/// then judged.
struct FrameTurn {
  /// The frame's label, for the messages.
  std::string_view label;
  /// The reply so far, once the frame was written.
  ReplyRead read;
};

/// The frame was written at `now`: the first receive of its reply.
Step sent(FrameTurn& turn, TimePoint now);

/// The frame could not be written: the socket layer's `error`.
Step send_failed(FrameTurn& turn, std::string_view error);

/// The frame was not written within the send time-out.
Step send_timed_out(FrameTurn& turn);

/// A receive brought `bytes` at `now`: the next receive, or the verdict.
Step received(FrameTurn& turn, std::span<const std::uint8_t> bytes, TimePoint now);

/// The panel closed the connection: the verdict on what arrived before.
Step stream_ended(FrameTurn& turn);

/// A receive's wait ran out: the verdict on what arrived before.
Step receive_timed_out(FrameTurn& turn);

/// A receive failed: the socket layer's `error`. What arrived before is dropped unjudged.
Step receive_failed(FrameTurn& turn, std::string_view error);

/// One run at a panel: one connection, its frames in order, and once over its outcome and counts.
struct Conversation {
  enum class Stage { kConnecting, kExchanging, kDone };
  PanelAddress address;
  /// The run's frames, which the driver keeps while the run goes on.
  std::span<const LabelledFrame> frames;
  Stage stage = Stage::kConnecting;
  /// The frame whose turn it is.
  std::size_t next = 0;
  /// Frames written whole, and those acknowledged.
  std::size_t sent = 0;
  std::size_t acknowledged = 0;
  /// Asked to stop: it ends after the verdict on the frame under way.
  bool stop_asked = false;
  /// How the run ended, once it is kDone.
  Outcome outcome;
};

/// A run of `frames` at `address`, about to connect.
Conversation start_conversation(const PanelAddress& address, std::span<const LabelledFrame> frames);

/// The step every run begins with: connect within the connect time-out.
Step connect_step();

/// The connection is open: the first frame, or with none the end.
Step connected(Conversation& conversation);

/// The connection could not be opened: the socket layer's `error`.
Step connect_failed(Conversation& conversation, std::string_view error);

/// The connection was not established within the connect time-out.
Step connect_timed_out(Conversation& conversation);

/// The run's step after a step of its current frame's turn: a receive as it is; after a verdict,
/// the next frame, or the end (a failure, the last acknowledgement, or an acknowledgement after
/// the run was asked to stop). The turn step's reply goes with it.
Step after_turn(Conversation& conversation, Step turn_step);

/// Asks the run to stop after the verdict on its current frame. True when that ends it at once:
/// it was still connecting, and is over as not started (the driver abandons the connection).
bool interrupt(Conversation& conversation);

}  // namespace net
