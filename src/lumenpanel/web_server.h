// The view in the browser: a small read-only HTTP server on the event loop that serves the
// page's embedded files, /state.json and a stream of Server-Sent Events. It bounds request
// sizes, open connections (503 past the bound) and the time a request may take to arrive,
// answers anything else with 400, 404 or 405, and changes nothing at the panels.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "link/address.h"
#include "lumenpanel/event_loop.h"
#include "lumenpanel/fleet.h"

/// The running view; it lives as long as any of its connections.
struct WebView;

/// Serves the view on `listener` for as long as the loop runs, its page showing the first
/// `lines` variables of each panel. The fleet must outlive the loop's run.
std::shared_ptr<WebView> serve_web(tcp::acceptor listener, const Fleet& fleet, std::size_t lines);

/// Sends an event, and the state of its panel, to every page that watches, and keeps the event
/// for pages that open later.
void publish(WebView& view, const PanelEvent& event);

/// True when a Host header names the loopback interface ("localhost", "127.0.0.1:8080",
/// "[::1]:8080"). A view on loopback answers no other, so that a web page whose name an
/// attacker points at 127.0.0.1 cannot read the panels through the browser.
bool loopback_host(std::string_view host);
