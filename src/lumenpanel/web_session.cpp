#include "lumenpanel/web_session.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "lumenpanel/event_stream.h"
#include "lumenpanel/panic_point.h"
#include "lumenpanel/web_body.h"

namespace lumenpanel {

namespace beast = boost::beast;
using boost::system::error_code;

namespace {

/// The most a request's line and headers may take; a request has no body.
constexpr std::uint32_t kMaxHeaderBytes = 8 * 1024;
/// How long a request may take to arrive once its connection is open or the last one answered.
constexpr std::chrono::seconds kRequestTimeout{10};
/// How long a page may take to read the next part of an answer.
constexpr std::chrono::seconds kWriteTimeout{10};

}  // namespace

// One connection's requests and the answer being written.
struct WebSession {
  WebSession(tcp::socket socket, std::unique_ptr<OpenConnection> counted)
      : stream(std::move(socket)), connection(std::move(counted)) {}

  beast::tcp_stream stream;
  std::unique_ptr<OpenConnection> connection;
  beast::flat_buffer buffer{kMaxHeaderBytes};
  std::optional<http::request_parser<http::empty_body>> parser;
  ViewAnswer answer;
  /// The answer's header, as it is sent.
  std::string header;
  /// What follows the header.
  BodyWriter body;
};

namespace {

using Session = std::shared_ptr<WebSession>;

void read_request(const Session& self);

void close(WebSession& self) {
  error_code ignored;
  self.stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  self.stream.socket().close(ignored);
}

void after_answer(const Session& self, error_code error) {
  if (error || !self->answer.response.keep_alive()) {
    close(*self);
  } else {
    read_request(self);
  }
}

void answered(const Session& self) {
  after_answer(self, {});
}

// Writes `buffers`, which the session holds, within the write time-out; then goes on with `next`,
// or ends the answer on an error. Every part of every answer is written through this one call,
// the header that Beast's serializer would write included.
void send(const Session& self, const std::vector<asio::const_buffer>& buffers,
          void (*next)(const Session&)) {
  self->stream.expires_after(kWriteTimeout);
  asio::async_write(self->stream, buffers, [self, next](error_code error, std::size_t) {
    if (error) {
      after_answer(self, error);
    } else {
      next(self);
    }
  });
}

// The body's next bytes, with the panels as they are now.
std::string_view next_bytes(WebSession& self) {
  WebView& view = *self.connection->view;
  return next_body_bytes(self.body, view.fleet.panels, view.state_parts);
}

// The body's next bytes, once those before them are written.
void write_body(const Session& self) {
  const std::string_view bytes = next_bytes(*self);
  send(self, {asio::buffer(bytes)}, self->body.done ? answered : write_body);
}

// The header, with the body's first bytes.
void write_answer(const Session& self) {
  if (self->answer.body == AnswerBody::kEvents) {
    start_event_stream(std::move(self->stream), std::move(self->connection),
                       self->answer.response.base());
    return;
  }
  self->header = header_text(self->answer.response.base());
  self->body = body_writer(self->answer);
  const std::string_view bytes = next_bytes(*self);
  send(self, {asio::buffer(self->header), asio::buffer(bytes)},
       self->body.done ? answered : write_body);
}

void read_request(const Session& self) {
  self->parser.emplace();
  self->parser->header_limit(kMaxHeaderBytes);
  self->stream.expires_after(kRequestTimeout);
  http::async_read(
      self->stream, self->buffer, *self->parser, [self](error_code error, std::size_t) {
        if (error == http::error::end_of_stream || error == asio::error::operation_aborted) {
          close(*self);
          return;
        }
        panic_point(PanicPoint::kViewRequest);
        // Malformed, too large, with a body, or cut off: a bad request. On a
        // connection that has gone the answer simply fails.
        self->answer = error ? bad_request_answer()
                             : respond(self->parser->get(), self->connection->view->facts);
        write_answer(self);
      });
}

}  // namespace

void start_web_session(tcp::socket socket, std::unique_ptr<OpenConnection> connection) {
  read_request(std::make_shared<WebSession>(std::move(socket), std::move(connection)));
}

}  // namespace lumenpanel
