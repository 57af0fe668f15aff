#include "lumenpanel/web_view.h"

#include <chrono>

#include "lumenpanel/event_stream.h"
#include "lumenpanel/web_json.h"

namespace lumenpanel {

namespace {

/// How often a live stream carries a comment, so that a page notices a lost connection.
constexpr std::chrono::seconds kKeepAlive{15};

SharedMessage shared(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

void remember(WebView& view, std::variant<PanelEvent, SharedMessage> kept) {
  view.recent.push_back({view.next_serial++, std::move(kept)});
  if (view.recent.size() > kRecentEvents) {
    view.recent.pop_front();
  }
}

SharedMessage log_message(const WebView& view, const PanelEvent& event) {
  return shared(server_sent_event("log", event_json(view.fleet.panels, event)));
}

}  // namespace

WebView::WebView(tcp::acceptor acceptor, const Fleet& watched, const FaceShape& shown_face,
                 std::span<const WebAsset> assets)
    : listener(std::move(acceptor)),
      fleet(watched),
      face(shown_face),
      facts{net::is_loopback(net::address_of(listener.local_endpoint())), assets},
      keep_alive(listener.get_executor()) {}

OpenConnection::OpenConnection(std::shared_ptr<WebView> counted) : view(std::move(counted)) {
  ++view->open;
}

OpenConnection::~OpenConnection() {
  --view->open;
}

void publish(WebView& view, PanelEvent event) {
  // Every change to a panel comes with an event of it.
  forget_state_part(view.state_parts, event.panel);
  // A stream that opens later reads the panel's state in its snapshot, and the kept events after
  // it: with none open, nothing is built.
  if (view.streams.empty()) {
    remember(view, std::move(event));
    return;
  }
  if (event.explanation) {
    broadcast(view, shared(server_sent_event(
                        "panel", panel_message_json(event.panel, view.fleet.panels[event.panel]))));
  }
  const SharedMessage log = log_message(view, event);
  remember(view, log);
  broadcast(view, log);
}

SharedMessage kept_message(const WebView& view, const RecentEvent& event) {
  if (const auto* kept = std::get_if<PanelEvent>(&event.kept)) {
    // The message takes the event's place, so that each is kept in one form.
    event.kept = log_message(view, *kept);
  }
  return std::get<SharedMessage>(event.kept);
}

void keep_streams_alive(const std::shared_ptr<WebView>& view) {
  view->keep_alive.expires_after(kKeepAlive);
  view->keep_alive.async_wait([view](boost::system::error_code error) {
    if (!error) {
      broadcast(*view, shared(": keep-alive\n\n"));
      keep_streams_alive(view);
    }
  });
}

}  // namespace lumenpanel
