#include "lumenpanel/web_server.h"

#include <string_view>

#include "lumenpanel/event_loop.h"
#include "lumenpanel/web_assets.h"
#include "lumenpanel/web_session.h"

namespace lumenpanel {

namespace {

/// The whole answer to a connection past the bound, sent before it is closed.
constexpr std::string_view kTooManyConnections =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\n";

void refuse(tcp::socket& socket) {
  // The answer fits any socket's buffer, so it is written at once, without waiting.
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kTooManyConnections), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

std::shared_ptr<WebView> serve_web(tcp::acceptor listener, const Fleet& fleet,
                                   const FaceShape& face) {
  auto view = std::make_shared<WebView>(std::move(listener), fleet, face, web_assets());
  accept_connections(view->listener, [view](tcp::socket socket) {
    if (view->open >= kMaxConnections) {
      refuse(socket);
      return;
    }
    start_web_session(std::move(socket), std::make_unique<OpenConnection>(view));
  });
  keep_streams_alive(view);
  return view;
}

}  // namespace lumenpanel
