// A live stream of Server-Sent Events: its header, then the snapshot, written a part at a time as
// the socket drains (its opening, each panel, each kept event, then the message that it is
// complete), then the live messages that the broadcast shares among the streams, queued behind a
// slow reader up to a bound that counts every byte the stream holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/beast/core/tcp_stream.hpp>

#include "lumenpanel/web_view.h"

namespace lumenpanel {

/// The most bytes a stream holds for a page that does not read them: the messages being written
/// and those queued behind them, a part of the snapshot included. A message that would take it
/// past this closes the stream, and the page, reconnecting, starts afresh. It holds more than
/// the largest panel (255 texts of 254 characters that JSON escapes as six bytes each).
inline constexpr std::size_t kMaxStreamBytes = std::size_t{2} * 1024 * 1024;

/// How soon a page reconnects after losing its stream, in milliseconds.
inline constexpr int kReconnectMs = 500;

/// The parts of the snapshot, in the order they are written.
enum class SnapshotStage { kOpening, kPanels, kLog, kLive, kDone };

/// Where a stream's snapshot has got to.
struct SnapshotCursor {
  /// The part to write next.
  SnapshotStage stage = SnapshotStage::kOpening;
  /// The panel to write next, while the panels are written.
  std::size_t next_panel = 0;
  /// The kept events to send: those numbered from `next_serial` up to `end_serial`, the first
  /// event that the stream hears of live.
  std::uint64_t next_serial = 0;
  std::uint64_t end_serial = 0;
};

/// The snapshot's next part, and the cursor moved past it; nothing once it is complete.
SharedMessage next_snapshot_part(SnapshotCursor& cursor, const WebView& view);

/// One message as the stream carries it: "event: NAME\ndata: DATA\n\n".
std::string server_sent_event(std::string_view name, std::string_view data);

/// Begins the stream on a connection whose request asked for it: `header` is the response's,
/// after which the snapshot and then the live messages follow.
void start_event_stream(boost::beast::tcp_stream stream, std::unique_ptr<OpenConnection> connection,
                        const http::response_header<>& header);

/// Queues a message on every live stream; a stream it would take past kMaxStreamBytes is closed.
void broadcast(WebView& view, const SharedMessage& message);

}  // namespace lumenpanel
