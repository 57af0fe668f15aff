// The view's shared state on the event loop: what it watches, its open connections, the events
// it keeps for pages that open later, and the live streams that hear of each new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <variant>

#include "link/asio.h"
#include "lumenpanel/answer.h"
#include "lumenpanel/fleet.h"
#include "lumenpanel/state_parts.h"
#include "lumenpanel/web_json.h"
#include "lumenpanel/web_respond.h"

namespace lumenpanel {

/// One live stream of events (lumenpanel/event_stream.cpp).
struct EventStream;

/// Connections open at once, live streams included; more are answered 503 and closed.
inline constexpr std::size_t kMaxConnections = 64;
/// Events kept for pages that open later.
inline constexpr std::size_t kRecentEvents = 200;

/// A message of the event stream, built once and shared by every stream that sends it.
using SharedMessage = std::shared_ptr<const std::string>;

/// An event kept for pages that open later: its number in the order of events, and the event
/// itself until its log message is first wanted, then that message (as the streams sent it, when
/// any was open).
struct RecentEvent {
  std::uint64_t serial = 0;
  /// Made when first wanted: no message is built while no page is open.
  mutable std::variant<PanelEvent, SharedMessage> kept;
};

/// The running view; it lives as long as any of its connections.
struct WebView {
  WebView(tcp::acceptor acceptor, const Fleet& watched, const FaceShape& shown_face,
          std::span<const WebAsset> assets);

  /// Where the view accepts its connections.
  tcp::acceptor listener;
  /// The panels it shows.
  const Fleet& fleet;
  /// The size of each panel's face.
  FaceShape face;
  /// What respond() needs to know: whether the view is on loopback, and its files.
  ViewFacts facts;
  /// Times the comments that keep the streams alive.
  asio::steady_timer keep_alive;
  /// Connections open now: sessions and streams.
  std::size_t open = 0;
  /// The last kRecentEvents events, oldest first.
  std::deque<RecentEvent> recent;
  /// The serial number the next event gets.
  std::uint64_t next_serial = 0;
  /// The live streams, each kept alive by its own handlers; a closed one is dropped when next
  /// passed over.
  std::list<std::weak_ptr<EventStream>> streams;
  /// /state.json's parts of the panels unchanged since they were last written.
  StateParts state_parts;
};

/// One of the view's open connections, counted while it lives. It passes from the session that
/// read its request to the stream that the request began.
struct OpenConnection {
  explicit OpenConnection(std::shared_ptr<WebView> counted);
  OpenConnection(const OpenConnection&) = delete;
  OpenConnection& operator=(const OpenConnection&) = delete;
  ~OpenConnection();

  /// The view that counts the connection.
  std::shared_ptr<WebView> view;
};

/// Sends an event, and the state of its panel, to every stream, each message built once and
/// shared, keeps the event for pages that open later (while no stream is open it only keeps it),
/// and drops the panel's kept part of /state.json.
void publish(WebView& view, PanelEvent event);

/// The log message of a kept event, built the first time it is wanted.
SharedMessage kept_message(const WebView& view, const RecentEvent& event);

/// Sends a comment on every stream at intervals, so that a page notices a lost connection.
void keep_streams_alive(const std::shared_ptr<WebView>& view);

}  // namespace lumenpanel
