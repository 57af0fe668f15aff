#include "lumenpanel/web_session.h"

#include "text/format.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumenpanel/event_stream.h"
#include "lumenpanel/web_json.h"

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

/// The chunk that ends a chunked body.
constexpr std::string_view kLastChunk = "0\r\n\r\n";

using Response = http::response<http::span_body<const char>>;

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
  /// The next part of /state.json: 0 its opening, then each panel, then its closing.
  std::size_t next_part = 0;
  std::string part;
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

// A body's part as a chunk: its size in hexadecimal, the part, and a line end after each.
std::string chunk_of(const std::string& part) {
  return fmt::format("{:x}\r\n{}\r\n", part.size(), part);
}

// The next part of /state.json, or nothing once its closing is written.
std::optional<std::string> state_part_at(std::size_t at, const std::vector<Panel>& panels) {
  if (at == 0) {
    return state_opening();
  }
  if (at <= panels.size()) {
    return state_part(panels, at - 1);
  }
  if (at == panels.size() + 1) {
    return state_closing();
  }
  return std::nullopt;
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

void write_state_part(const Session& self) {
  const std::optional<std::string> part =
      state_part_at(self->next_part++, self->connection->view->fleet.panels);
  const bool chunked = self->answer.response.chunked();
  if (!part && !chunked) {
    answered(self);
    return;
  }
  self->part = part ? (chunked ? chunk_of(*part) : *part) : std::string(kLastChunk);
  send(self, {asio::buffer(self->part)}, part ? write_state_part : answered);
}

void write_state(const Session& self) {
  self->next_part = 0;
  write_state_part(self);
}

// The answer's header, kept in the session while it is written.
asio::const_buffer header_of(WebSession& self) {
  self.header = header_text(self.answer.response.base());
  return asio::buffer(self.header);
}

void write_answer(const Session& self) {
  switch (self->answer.body) {
    case AnswerBody::kFixed: {
      const std::span<const char> body = self->answer.response.body();
      send(self, {header_of(*self), asio::buffer(body.data(), body.size())}, answered);
      return;
    }
    case AnswerBody::kEvents:
      start_event_stream(std::move(self->stream), std::move(self->connection),
                         self->answer.response.base());
      return;
    case AnswerBody::kState:
      send(self, {header_of(*self)}, write_state);
      return;
    case AnswerBody::kNone:
      send(self, {header_of(*self)}, answered);
      return;
  }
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
