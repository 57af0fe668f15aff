/*
 * Checks how the view answers HTTP requests without opening a socket. Requests built by
 * request_of() go to respond() with the facts of the listener, and the returned header, body and
 * body kind are examined. The kind tells the caller what is to follow the header: a fixed text
 * already in the response, the state, the event stream, or nothing for HEAD. The cases also fix
 * the order of the checks: a repeated Host header is refused first, then the method, then a
 * foreign host name.
 */
#include "lumenpanel/web_respond.h"

#include <gtest/gtest.h>

#include <string>

namespace lumenpanel {

namespace {

// The page is 15 bytes long, a number the Content-Length check for HEAD relies on.
const WebAsset kAssets[] = {
    {"/", "text/html; charset=utf-8", "<!DOCTYPE html>"},
    {"/panel.js", "text/javascript; charset=utf-8", "\"use strict\";"},
};

http::request<http::empty_body> request_of(http::verb method, std::string_view target,
                                           std::string_view host, unsigned version = 11) {
  http::request<http::empty_body> request(method, target, version);
  // An empty host leaves the header out altogether, which differs from sending one with an empty
  // value. Version 11 stands for HTTP/1.1 and 10 for HTTP/1.0.
  if (!host.empty()) {
    request.set(http::field::host, host);
  }
  return request;
}

struct RespondCase {
  const char* name;
  http::verb method;
  const char* target;
  const char* host;
  // With false, a single foreign host name is accepted; with true, the name has to pass the
  // loopback rule.
  bool loopback;
  http::status status;
  AnswerBody body;
  const char* content_type;
  const char* text;
};

TEST(Respond, RoutesTheHostRuleAndTheBody) {
  using enum AnswerBody;
  using http::status;
  using http::verb;
  // The query is cut off before the path is matched, so "/?x=1" gives the page. DELETE without a
  // host gets 405 and not 400, because the method is judged before the host name. The state and
  // the events return an empty text here, as their body is only announced by its kind.
  const RespondCase cases[] = {
      {"page", verb::get, "/", "127.0.0.1:8080", true, status::ok, kFixed,
       "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"page with a query", verb::get, "/?x=1", "localhost", true, status::ok, kFixed,
       "text/html; charset=utf-8", "<!DOCTYPE html>"},
      {"HEAD of a file", verb::head, "/panel.js", "[::1]:80", true, status::ok, kNone,
       "text/javascript; charset=utf-8", ""},
      {"state", verb::get, "/state.json?fresh", "127.0.0.1", true, status::ok, kState,
       "application/json", ""},
      {"HEAD of the state", verb::head, "/state.json", "127.0.0.1", true, status::ok, kNone,
       "application/json", ""},
      {"events", verb::get, "/events", "127.0.0.1", true, status::ok, kEvents, "text/event-stream",
       ""},
      {"HEAD of the events", verb::head, "/events", "127.0.0.1", true, status::ok, kNone,
       "text/event-stream", ""},
      {"unknown path", verb::get, "/index.html", "127.0.0.1", true, status::not_found, kFixed,
       "text/plain; charset=utf-8", "not found\n"},
      {"HEAD of an unknown path", verb::head, "/x", "127.0.0.1", true, status::not_found, kNone,
       "text/plain; charset=utf-8", ""},
      {"POST", verb::post, "/state.json", "127.0.0.1", true, status::method_not_allowed, kFixed,
       "text/plain; charset=utf-8", "the view is read-only: GET or HEAD\n"},
      {"DELETE without a host", verb::delete_, "/", "", true, status::method_not_allowed, kFixed,
       "text/plain; charset=utf-8", "the view is read-only: GET or HEAD\n"},
      {"another host", verb::get, "/state.json", "attacker.example", true, status::bad_request,
       kFixed, "text/plain; charset=utf-8", "this view answers only to a loopback host name\n"},
      {"no host", verb::get, "/", "", true, status::bad_request, kFixed,
       "text/plain; charset=utf-8", "this view answers only to a loopback host name\n"},
      {"another host, beyond loopback", verb::get, "/", "panels.example:8080", false, status::ok,
       kFixed, "text/html; charset=utf-8", "<!DOCTYPE html>"},
  };
  for (const RespondCase& c : cases) {
    const ViewAnswer answer =
        respond(request_of(c.method, c.target, c.host), ViewFacts{c.loopback, kAssets});
    const auto& response = answer.response;
    EXPECT_EQ(response.result(), c.status) << c.name;
    EXPECT_EQ(answer.body, c.body) << c.name;
    EXPECT_EQ(response[http::field::content_type], c.content_type) << c.name;
    // The view is built from data and size, so the comparison covers the whole body and needs no
    // terminating zero.
    EXPECT_EQ(std::string_view(response.body().data(), response.body().size()), c.text) << c.name;
    EXPECT_EQ(response.version(), 11u) << c.name;
  }
}

TEST(Respond, EveryAnswerCarriesTheSecurityHeaders) {
  const ViewFacts facts{true, kAssets};
  for (const char* target : {"/", "/panel.js", "/state.json", "/events", "/nowhere"}) {
    for (const http::verb method : {http::verb::get, http::verb::head, http::verb::put}) {
      // The braced list keeps its four answers alive for the whole loop, so the references into
      // them stay valid. Between them, the targets and methods reach the 200, 400, 404, 405 and
      // 503 answers; the last two calls take no request at all.
      for (const ViewAnswer& answer : {respond(request_of(method, target, "127.0.0.1"), facts),
                                       respond(request_of(method, target, "evil.example"), facts),
                                       bad_request_answer(), unavailable_answer()}) {
        const auto& response = answer.response;
        EXPECT_EQ(response["Content-Security-Policy"], "default-src 'self'; frame-ancestors 'none'")
            << target;
        EXPECT_EQ(response["X-Content-Type-Options"], "nosniff") << target;
        EXPECT_EQ(response[http::field::cache_control], "no-store") << target;
        EXPECT_EQ(response["Referrer-Policy"], "no-referrer") << target;
      }
    }
  }
  // A 405 answer has to name the permitted methods in Allow, as HTTP requires.
  const ViewAnswer refused = respond(request_of(http::verb::put, "/", "127.0.0.1"), facts);
  EXPECT_EQ(refused.response[http::field::allow], "GET, HEAD");
}

TEST(Respond, LengthsAndWhetherTheConnectionStaysOpen) {
  const ViewFacts facts{true, kAssets};
  const ViewAnswer head = respond(request_of(http::verb::head, "/", "127.0.0.1"), facts);
  // HEAD reports the length that GET would send, 15 bytes, although its own body is empty.
  EXPECT_EQ(head.response[http::field::content_length], "15");
  EXPECT_TRUE(head.response.keep_alive());
  // The state is chunked where HTTP/1.1 allows it; for HTTP/1.0 it runs to the connection's end.
  const ViewAnswer state = respond(request_of(http::verb::get, "/state.json", "127.0.0.1"), facts);
  EXPECT_TRUE(state.response.chunked());
  EXPECT_TRUE(state.response.keep_alive());
  const ViewAnswer old_state =
      respond(request_of(http::verb::get, "/state.json", "127.0.0.1", 10), facts);
  // HTTP/1.0 has no chunked coding, so the end of the connection is what marks the end of the
  // state; keeping it open would leave the client waiting.
  EXPECT_FALSE(old_state.response.chunked());
  EXPECT_FALSE(old_state.response.keep_alive());
  EXPECT_EQ(old_state.response.version(), 10u);
  // The stream runs until either side closes it.
  EXPECT_FALSE(
      respond(request_of(http::verb::get, "/events", "127.0.0.1"), facts).response.keep_alive());
  // This answer is made without a request, so there is no client wish to keep the connection open
  // that it could follow.
  const ViewAnswer bad = bad_request_answer();
  EXPECT_EQ(bad.response.result(), http::status::bad_request);
  EXPECT_FALSE(bad.response.keep_alive());
}

TEST(Respond, TwoHostHeadersAreRefusedWhateverTheyName) {
  // Equal names are refused too, and so are two names on a listener beyond loopback. The POST case
  // gets 400 and not 405, which shows that the hosts are counted before the method is looked at.
  const struct {
    const char* first;
    const char* second;
    bool loopback;
    http::verb method;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true, http::verb::get},
      {"127.0.0.1", "attacker.example", true, http::verb::get},
      {"attacker.example", "127.0.0.1", true, http::verb::head},
      {"panels.example", "panels.example", false, http::verb::get},
      {"127.0.0.1", "", true, http::verb::post},
  };
  for (const auto& c : cases) {
    http::request<http::empty_body> request = request_of(c.method, "/state.json", c.first);
    // insert() adds a second field beside the first, where set() would replace it and leave a
    // single host. Field names ignore case, so "host" counts as the same header.
    request.insert("host", c.second);
    const ViewAnswer answer = respond(request, ViewFacts{c.loopback, kAssets});
    EXPECT_EQ(answer.response.result(), http::status::bad_request) << c.first << c.second;
    EXPECT_EQ(std::string_view(answer.response.body().data(), answer.response.body().size()),
              c.method == http::verb::head ? "" : "a request names its host once\n");
  }
}

TEST(Respond, TheAnswerPastTheBoundOfConnections) {
  const ViewAnswer busy = unavailable_answer();
  EXPECT_EQ(busy.response.result(), http::status::service_unavailable);
  // Retry-After is counted in seconds, so a client is asked to wait one second before it tries
  // again.
  EXPECT_EQ(busy.response[http::field::retry_after], "1");
  EXPECT_FALSE(busy.response.keep_alive());
  EXPECT_EQ(busy.body, AnswerBody::kFixed);
  // The connection closes after this answer, yet the stated length must still match the body, so
  // that a client can tell a whole answer from one cut short.
  EXPECT_EQ(busy.response[http::field::content_length],
            std::to_string(busy.response.body().size()));
}

TEST(LoopbackHost, TheRuleOfTheViewsOwnListener) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"localhost", true},
      {"localhost:8080", true},
      {"127.0.0.1", true},
      {"127.0.0.1:8080", true},
      {"127.1.2.3:80", true},
      {"[::1]", true},
      {"[::1]:8080", true},
      // An IPv4-mapped loopback address, as --web prints it and as a browser writes it.
      {"[::ffff:127.0.0.1]:8080", true},
      {"[::ffff:7f00:1]:8080", true},
      {"[::ffff:10.0.0.1]:8080", false},
      {"[::2]:80", false},
      {"[::1", false},
      {"10.0.0.1:80", false},
      {"0.0.0.0:80", false},
      {"127.evil.example", false},
      {"127.0.0.1.evil.example:80", false},
      {"localhost.evil.example", false},
      {"evil.example", false},
      {"", false},
      {":80", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loopback_host(c.host), c.loopback) << c.host;
  }
}

}  // namespace

}  // namespace lumenpanel
