#include "lumenpanel/web_session.h"

#include "text/format.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "lumenpanel/event_stream.h"
#include "lumenpanel/web_json.h"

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
  std::optional<http::response_serializer<http::span_body<const char>>> head_writer;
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

void write_state_part(const Session& self) {
  const std::optional<std::string> part =
      state_part_at(self->next_part++, self->connection->view->fleet.panels);
  const bool chunked = self->answer.response.chunked();
  if (!part && !chunked) {
    after_answer(self, {});
    return;
  }
  self->part = part ? (chunked ? chunk_of(*part) : *part) : std::string(kLastChunk);
  self->stream.expires_after(kWriteTimeout);
  asio::async_write(self->stream, asio::buffer(self->part),
                    [self, more = part.has_value()](error_code error, std::size_t) {
                      if (error || !more) {
                        after_answer(self, error);
                      } else {
                        write_state_part(self);
                      }
                    });
}

// Writes the answer's header; then its body, as its kind says.
void write_header(const Session& self) {
  self->head_writer.emplace(self->answer.response);
  self->stream.expires_after(kWriteTimeout);
  http::async_write_header(self->stream, *self->head_writer, [self](error_code error, std::size_t) {
    if (error || self->answer.body == AnswerBody::kNone) {
      after_answer(self, error);
    } else {
      self->next_part = 0;
      write_state_part(self);
    }
  });
}

void write_answer(const Session& self) {
  switch (self->answer.body) {
    case AnswerBody::kFixed:
      self->stream.expires_after(kWriteTimeout);
      http::async_write(self->stream, self->answer.response,
                        [self](error_code error, std::size_t) { after_answer(self, error); });
      return;
    case AnswerBody::kEvents:
      start_event_stream(std::move(self->stream), std::move(self->connection),
                         std::move(self->answer.response));
      return;
    case AnswerBody::kNone:
    case AnswerBody::kState:
      write_header(self);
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
