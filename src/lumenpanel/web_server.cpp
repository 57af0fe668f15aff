#include "lumenpanel/web_server.h"

#include <array>
#include <span>
#include <string>

#include "lumenpanel/event_loop.h"
#include "lumenpanel/web_assets.h"
#include "lumenpanel/web_session.h"

namespace lumenpanel {

namespace {

// Answers a connection past the bound with 503 and closes it. The answer fits any socket's
// buffer, so it is written at once, without waiting.
void refuse(tcp::socket& socket) {
  const ViewAnswer answer = unavailable_answer();
  const std::string header = header_text(answer.response.base());
  const std::span<const char> body = answer.response.body();
  const std::array buffers = {asio::buffer(header), asio::buffer(body.data(), body.size())};
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(buffers, ignored);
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
