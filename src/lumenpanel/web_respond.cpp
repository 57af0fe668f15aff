/*
 * Turns a request into an answer without touching the connection, so the choice of answer stays
 * apart from the writing of it. respond() checks the Host count, the method and the host name in
 * that order, then matches the path. Each outcome goes through fixed(), whose body is already in
 * memory, or streamed(), which yields a header and leaves the body to the caller; both add the
 * common headers. Bodies are held as spans, so the bytes they refer to must outlive the answer.
 * header_text() then turns a finished header into the bytes to send.
 */
#include "lumenpanel/web_respond.h"

#include <algorithm>
#include <boost/beast/core/buffers_to_string.hpp>
#include <string>
#include <variant>
#include <vector>

#include "link/address.h"

namespace lumenpanel {

namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// These texts are referred to by the answers, not copied into them; as constants they last as long
// as the program.
constexpr std::string_view kBadRequest = "bad request\n";
constexpr std::string_view kReadOnly = "the view is read-only: GET or HEAD\n";
constexpr std::string_view kLoopbackOnly = "this view answers only to a loopback host name\n";
constexpr std::string_view kNotFound = "not found\n";
constexpr std::string_view kOneHost = "a request names its host once\n";
constexpr std::string_view kBusy = "too many connections to the view; try again in a second\n";

using Response = http::response<http::span_body<const char>>;

// The headers every answer carries: nothing is cached, sniffed, framed or told where it came
// from, and the page loads nothing but the view's own files.
void add_common_headers(Response& response, std::string_view content_type) {
  response.set(http::field::content_type, content_type);
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  response.set("Referrer-Policy", "no-referrer");
}

// For HEAD the body is left out but Content-Length still gives its size: a HEAD that ends in 404
// says 10, the length of kNotFound, and sends no body.
ViewAnswer fixed(http::status status, std::string_view content_type, std::string_view body,
                 unsigned version, bool keep_alive, bool head) {
  ViewAnswer answer{Response(status, version), head ? AnswerBody::kNone : AnswerBody::kFixed};
  add_common_headers(answer.response, content_type);
  answer.response.keep_alive(keep_alive);
  answer.response.content_length(body.size());
  if (!head) {
    answer.response.body() = {body.data(), body.size()};
  }
  return answer;
}

// The header of an answer whose body follows it: the state, a panel at a time (chunked where
// HTTP/1.1 allows it, otherwise up to the end of the connection), or the stream.
ViewAnswer streamed(AnswerBody body, std::string_view content_type,
                    const http::request<http::empty_body>& request) {
  const bool head = request.method() == http::verb::head;
  ViewAnswer answer{Response(http::status::ok, request.version()), head ? AnswerBody::kNone : body};
  add_common_headers(answer.response, content_type);
  // Decided from `body`, not from the answer's own kind, so that HEAD gets the same headers as
  // GET. Version 11 is HTTP/1.1; 1.0 has no chunked encoding.
  const bool chunked = body == AnswerBody::kState && request.version() >= 11;
  // Without chunks or a length only the close marks the body's end, so an HTTP/1.0 request for the
  // state closes even if it asked for keep-alive.
  answer.response.keep_alive(chunked && request.keep_alive());
  answer.response.chunked(chunked);
  return answer;
}

const WebAsset* find_asset(std::span<const WebAsset> assets, std::string_view path) {
  const auto found = std::find_if(assets.begin(), assets.end(),
                                  [path](const WebAsset& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

// The host name of a Host header, without its port or an IPv6 literal's brackets.
std::string_view host_name(std::string_view host) {
  // "[::1]:80" has its bracket at 4 and gives the three characters "::1"; without a closing
  // bracket the name is empty, which loopback_host() refuses.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return close == std::string_view::npos ? std::string_view{} : host.substr(1, close - 1);
  }
  // With no colon rfind gives npos, and the whole text is the name.
  return host.substr(0, host.rfind(':'));
}

}  // namespace

ViewAnswer respond(const http::request<http::empty_body>& request, const ViewFacts& facts) {
  const unsigned version = request.version();
  const bool keep_alive = request.keep_alive();
  const bool head = request.method() == http::verb::head;
  // Two Host headers may name two hosts, each taken by a different reader of the request.
  if (request.count(http::field::host) > 1) {
    return fixed(http::status::bad_request, kPlainText, kOneHost, version, keep_alive, head);
  }
  if (request.method() != http::verb::get && !head) {
    ViewAnswer answer =
        fixed(http::status::method_not_allowed, kPlainText, kReadOnly, version, keep_alive, false);
    answer.response.set(http::field::allow, "GET, HEAD");
    return answer;
  }
  // A missing Host header reads as empty and is refused here too.
  if (facts.loopback && !loopback_host(request[http::field::host])) {
    return fixed(http::status::bad_request, kPlainText, kLoopbackOnly, version, keep_alive, head);
  }
  const std::string_view target = request.target();
  // A query is ignored: "/state.json?t=1" is routed as "/state.json".
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == kEventsPath) {
    return streamed(AnswerBody::kEvents, "text/event-stream", request);
  }
  if (path == kStatePath) {
    return streamed(AnswerBody::kState, "application/json", request);
  }
  if (const WebAsset* asset = find_asset(facts.assets, path)) {
    return fixed(http::status::ok, asset->content_type, asset->body, version, keep_alive, head);
  }
  return fixed(http::status::not_found, kPlainText, kNotFound, version, keep_alive, head);
}

// No parsed request exists to take a version or method from, so the answer is HTTP/1.1 with its
// body, and never keeps the connection.
ViewAnswer bad_request_answer() {
  return fixed(http::status::bad_request, kPlainText, kBadRequest, 11, false, false);
}

ViewAnswer unavailable_answer() {
  ViewAnswer answer = fixed(http::status::service_unavailable, kPlainText, kBusy, 11, false, false);
  answer.response.set(http::field::retry_after, "1");
  return answer;
}

bool loopback_host(std::string_view host) {
  const std::string_view name = host_name(host);
  if (name == "localhost") {
    return true;
  }
  if (name.empty()) {
    return false;
  }
  // A literal address alone, never a name to look up.
  const net::Resolution literal = net::lookup_host(std::string(name), 0, true);
  const auto* addresses = std::get_if<std::vector<net::PanelAddress>>(&literal);
  // The check for an empty list matters because all_of is true of no addresses at all.
  return addresses != nullptr && !addresses->empty() &&
         std::all_of(addresses->begin(), addresses->end(),
                     [](const net::PanelAddress& address) { return net::is_loopback(address); });
}

std::string header_text(const http::response_header<>& header) {
  // The writer's buffers refer to the header and the writer, so they are copied into the string
  // while both still exist.
  const http::fields::writer writer(header, header.version(), header.result_int());
  return boost::beast::buffers_to_string(writer.get());
}

}  // namespace lumenpanel
