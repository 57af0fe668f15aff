// What the view answers each request with, as a pure function of the request and of what the
// view knows: the routing, the Host rule and the headers that every answer carries. The server
// only reads requests and writes these answers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "link/asio.h"

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>

#include "lumenpanel/web_assets.h"

namespace lumenpanel {

namespace http = boost::beast::http;

/// The path of the event stream.
inline constexpr std::string_view kEventsPath = "/events";
/// The path of the panels' state as JSON.
inline constexpr std::string_view kStatePath = "/state.json";

/// What the view knows when it answers.
struct ViewFacts {
  /// It listens on loopback, so it answers only to loopback host names.
  bool loopback = true;
  /// The embedded files it serves.
  std::span<const WebAsset> assets;
};

/// How the body of an answer is written.
enum class AnswerBody {
  kNone,    ///< none: the answer to HEAD is its header alone
  kFixed,   ///< the response's own body, written with it
  kState,   ///< /state.json, written a panel at a time after the header
  kEvents,  ///< the event stream, which runs after the header until either side closes it
};

/// One answer: the response's status line and headers (with its body when that is fixed), and
/// how its body is written. A HEAD request gets the headers of a GET and no body.
struct ViewAnswer {
  http::response<http::span_body<const char>> response;
  AnswerBody body = AnswerBody::kFixed;
};

/// The answer to a request: 400 for two Host headers, 405 for a method other than GET and HEAD,
/// 400 for a host name other than loopback's on a loopback view, the stream, the state, an
/// embedded file or 404.
ViewAnswer respond(const http::request<http::empty_body>& request, const ViewFacts& facts);

/// The answer to a request that could not be read (malformed, too large, with a body), after
/// which the connection closes.
ViewAnswer bad_request_answer();

/// The answer to a connection past the bound of open connections, sent as soon as it is
/// accepted, before its request is read, and then closed: 503, to be tried again in a second.
ViewAnswer unavailable_answer();

/// A response's status line and headers, and the blank line after them, as HTTP/1.1 sends them:
/// the bytes that Beast's serializer writes first, which the server sends through the same plain
/// write as every other part of an answer.
std::string header_text(const http::response_header<>& header);

/// True when a Host header names the loopback interface: "localhost", or a literal address
/// that is_loopback accepts, the rule of the view's own listener ("127.0.0.1:8080", "[::1]:80",
/// "[::ffff:127.0.0.1]"). A view on loopback answers no other, so that a web page whose name an
/// attacker points at 127.0.0.1 cannot read the panels through the browser.
bool loopback_host(std::string_view host);

}  // namespace lumenpanel
