#include "lumenpanel/web_server.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <deque>
#include <list>
#include <optional>

#include "lumenpanel/web_assets.h"
#include "lumenpanel/web_json.h"

namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

/// Connections open at once, live streams included; more are answered 503 and closed.
constexpr std::size_t kMaxConnections = 64;
/// The most a request's line and headers may take; a request has no body.
constexpr std::uint32_t kMaxHeaderBytes = 8 * 1024;
/// How long a request may take to arrive once its connection is open or the last one answered.
constexpr std::chrono::seconds kRequestTimeout{10};
/// Events waiting for a page that does not read them; past this the stream is closed and the
/// page, reconnecting, starts afresh.
constexpr std::size_t kMaxQueuedBytes = std::size_t{8} * 1024 * 1024;
/// How often a live stream carries a comment, so that a page notices a lost connection.
constexpr std::chrono::seconds kKeepAlive{15};
/// Events kept for pages that open later.
constexpr std::size_t kRecentEvents = 200;
/// How soon a page reconnects after losing its stream, in milliseconds.
constexpr int kReconnectMs = 500;

/// The whole answer to a connection past the bound, sent before it is closed.
constexpr std::string_view kTooManyConnections =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nRetry-After: 1\r\n"
    "Connection: close\r\n\r\n";

constexpr std::string_view kEventsPath = "/events";
constexpr std::string_view kStatePath = "/state.json";

struct Session;

}  // namespace

struct WebView {
  WebView(tcp::acceptor acceptor, const Fleet& watched, std::size_t shown_lines)
      : listener(std::move(acceptor)),
        fleet(watched),
        lines(shown_lines),
        loopback(is_loopback(address_of(listener.local_endpoint()))),
        keep_alive(listener.get_executor()) {}

  tcp::acceptor listener;
  const Fleet& fleet;
  std::size_t lines;
  bool loopback;
  asio::steady_timer keep_alive;
  std::size_t open = 0;
  std::deque<std::string> recent;
  std::list<std::weak_ptr<Session>> streams;
};

namespace {

std::string server_sent_event(std::string_view name, std::string_view data) {
  return fmt::format("event: {}\ndata: {}\n\n", name, data);
}

std::string snapshot_json(const WebView& view) {
  std::string out = fmt::format("{{\"lines\": {}, \"panels\": {}, \"log\": [", view.lines,
                                panels_json(view.fleet.panels));
  for (std::size_t i = 0; i < view.recent.size(); ++i) {
    out += i > 0 ? ", " : "";
    out += view.recent[i];
  }
  return out + "]}";
}

const WebAsset* find_asset(std::string_view path) {
  const auto assets = web_assets();
  const auto found = std::find_if(assets.begin(), assets.end(),
                                  [path](const WebAsset& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

// One connection to the view: requests answered one after another, or, once it asks for the
// live stream, the stream's events.
struct Session : std::enable_shared_from_this<Session> {
  Session(tcp::socket socket, std::shared_ptr<WebView> owner)
      : stream(std::move(socket)), view(std::move(owner)) {
    ++view->open;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { --view->open; }

  beast::tcp_stream stream;
  std::shared_ptr<WebView> view;
  beast::flat_buffer buffer{kMaxHeaderBytes};
  std::optional<http::request_parser<http::empty_body>> parser;
  // The live stream: its head, then events queued while the one before is being written.
  http::response<http::empty_body> head;
  std::optional<http::response_serializer<http::empty_body>> head_writer;
  bool streaming = false;
  bool writing = false;
  std::string queued;
  std::string sending;
  std::array<char, 256> ignored{};

  void read_request();
  void answer(const http::request<http::empty_body>& request);
  void send(http::status status, std::string_view content_type, std::string body,
            const http::request<http::empty_body>* request);
  void start_stream(unsigned version);
  void watch_for_close();
  void enqueue(std::string_view text);
  void write_queued();
  void close();
};

void Session::read_request() {
  parser.emplace();
  parser->header_limit(kMaxHeaderBytes);
  stream.expires_after(kRequestTimeout);
  http::async_read(
      stream, buffer, *parser,
      [self = shared_from_this()](error_code error, std::size_t /*count*/) {
        if (error == http::error::end_of_stream || error == asio::error::operation_aborted) {
          self->close();
        } else if (error) {
          // Malformed, too large, with a body, or cut off: a bad request. On a
          // connection that has gone the answer simply fails.
          self->send(http::status::bad_request, "text/plain; charset=utf-8", "bad request\n",
                     nullptr);
        } else {
          self->answer(self->parser->get());
        }
      });
}

void Session::answer(const http::request<http::empty_body>& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    send(http::status::method_not_allowed, "text/plain; charset=utf-8",
         "the view is read-only: GET or HEAD\n", &request);
    return;
  }
  if (view->loopback && !loopback_host(request[http::field::host])) {
    send(http::status::bad_request, "text/plain; charset=utf-8",
         "this view answers only to a loopback host name\n", &request);
    return;
  }
  const std::string_view target = request.target();
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == kEventsPath && request.method() == http::verb::get) {
    start_stream(request.version());
  } else if (path == kStatePath) {
    send(http::status::ok, "application/json", state_json(view->fleet.panels), &request);
  } else if (const WebAsset* asset = find_asset(path)) {
    send(http::status::ok, asset->content_type, std::string(asset->body), &request);
  } else {
    send(http::status::not_found, "text/plain; charset=utf-8", "not found\n", &request);
  }
}

// Sends one response; without a request (a bad one) the connection closes after it.
void Session::send(http::status status, std::string_view content_type, std::string body,
                   const http::request<http::empty_body>* request) {
  auto response = std::make_shared<http::response<http::string_body>>(
      status, request ? request->version() : 11);
  response->set(http::field::content_type, content_type);
  response->set(http::field::cache_control, "no-store");
  response->set("X-Content-Type-Options", "nosniff");
  response->set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  response->set("Referrer-Policy", "no-referrer");
  if (status == http::status::method_not_allowed) {
    response->set(http::field::allow, "GET, HEAD");
  }
  response->keep_alive(request != nullptr && request->keep_alive());
  response->content_length(body.size());
  if (request == nullptr || request->method() != http::verb::head) {
    response->body() = std::move(body);
  }
  http::async_write(stream, *response,
                    [self = shared_from_this(), response](error_code error, std::size_t) {
                      if (error || !response->keep_alive()) {
                        self->close();
                      } else {
                        self->read_request();
                      }
                    });
}

void Session::start_stream(unsigned version) {
  head = http::response<http::empty_body>(http::status::ok, version);
  head.set(http::field::content_type, "text/event-stream");
  head.set(http::field::cache_control, "no-store");
  head.set("X-Content-Type-Options", "nosniff");
  // The events run until either side closes the connection.
  head.keep_alive(false);
  head_writer.emplace(head);
  stream.expires_never();
  http::async_write_header(
      stream, *head_writer, [self = shared_from_this()](error_code error, std::size_t) {
        if (error) {
          self->close();
          return;
        }
        self->streaming = true;
        self->view->streams.push_back(self);
        self->enqueue(fmt::format("retry: {}\n\n", kReconnectMs));
        self->enqueue(server_sent_event("snapshot", snapshot_json(*self->view)));
        self->watch_for_close();
      });
}

// A page sends nothing once it streams; what it does send is dropped, and the end of its
// connection ends the stream at once.
void Session::watch_for_close() {
  stream.async_read_some(asio::buffer(ignored),
                         [self = shared_from_this()](error_code error, std::size_t) {
                           if (error) {
                             self->close();
                           } else {
                             self->watch_for_close();
                           }
                         });
}

void Session::enqueue(std::string_view text) {
  if (!streaming) {
    return;
  }
  if (queued.size() + text.size() > kMaxQueuedBytes) {
    close();
    return;
  }
  queued += text;
  if (!writing) {
    write_queued();
  }
}

void Session::write_queued() {
  writing = true;
  sending.swap(queued);
  queued.clear();
  asio::async_write(stream, asio::buffer(sending),
                    [self = shared_from_this()](error_code error, std::size_t) {
                      self->writing = false;
                      if (error) {
                        self->close();
                      } else if (!self->queued.empty()) {
                        self->write_queued();
                      }
                    });
}

void Session::close() {
  streaming = false;
  error_code ignored_error;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored_error);
  stream.socket().close(ignored_error);
}

void broadcast(WebView& view, std::string_view message) {
  for (auto it = view.streams.begin(); it != view.streams.end();) {
    if (auto session = it->lock(); session && session->streaming) {
      session->enqueue(message);
      ++it;
    } else {
      it = view.streams.erase(it);
    }
  }
}

void keep_streams_alive(const std::shared_ptr<WebView>& view) {
  view->keep_alive.expires_after(kKeepAlive);
  view->keep_alive.async_wait([view](error_code error) {
    if (!error) {
      broadcast(*view, ": keep-alive\n\n");
      keep_streams_alive(view);
    }
  });
}

}  // namespace

std::shared_ptr<WebView> serve_web(tcp::acceptor listener, const Fleet& fleet, std::size_t lines) {
  auto view = std::make_shared<WebView>(std::move(listener), fleet, lines);
  accept_connections(view->listener, [view](tcp::socket socket) {
    if (view->open >= kMaxConnections) {
      // The answer fits any socket's buffer, so it is written at once, without waiting.
      error_code ignored;
      socket.non_blocking(true, ignored);
      socket.write_some(asio::buffer(kTooManyConnections), ignored);
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      return;
    }
    std::make_shared<Session>(std::move(socket), view)->read_request();
  });
  keep_streams_alive(view);
  return view;
}

void publish(WebView& view, const PanelEvent& event) {
  std::string entry = event_json(view.fleet.panels, event);
  std::string message;
  if (event.explanation) {
    message =
        server_sent_event("panel", fmt::format("{{\"index\": {}, \"panel\": {}}}", event.panel,
                                               panel_json(view.fleet.panels[event.panel])));
  }
  message += server_sent_event("log", entry);
  view.recent.push_back(std::move(entry));
  if (view.recent.size() > kRecentEvents) {
    view.recent.pop_front();
  }
  broadcast(view, message);
}

bool loopback_host(std::string_view host) {
  std::string_view name = host;
  if (name.starts_with('[')) {
    name = name.substr(0, name.find(']') + 1);
  } else {
    name = name.substr(0, name.rfind(':'));
  }
  if (name == "localhost" || name == "[::1]") {
    return true;
  }
  // A dotted IPv4 address in 127.0.0.0/8; a name like "127.evil.example" has letters.
  return name.starts_with("127.") && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '.';
         });
}
