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

void remember(WebView& view, const SharedMessage& message) {
  view.recent.push_back({view.next_serial++, message});
  if (view.recent.size() > kRecentEvents) {
    view.recent.pop_front();
  }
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

void publish(WebView& view, const PanelEvent& event) {
  const std::vector<Panel>& panels = view.fleet.panels;
  // A panel's state goes to the streams open now; a stream that opens later reads it in its
  // snapshot.
  if (event.explanation && !view.streams.empty()) {
    broadcast(view, shared(server_sent_event(
                        "panel", panel_message_json(event.panel, panels[event.panel]))));
  }
  const SharedMessage log = shared(server_sent_event("log", event_json(panels, event)));
  remember(view, log);
  broadcast(view, log);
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
