// The simulated panels on their listeners: accepting connections, cutting the received bytes
// into requests and answering each on the event loop, with the delays and the closes that the
// fault modes ask for, and closing the connections that stay idle. One panel or a thousand, they
// share the loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/address.h"
#include "lumenpanel/answer.h"
#include "lumenpanel/event_loop.h"

namespace lumenpanel {

/// Called on the event loop for every event, once the panel's state has taken it in.
using PanelEventSink = std::function<void(PanelEvent)>;

/// One client's connection to a panel (lumenpanel/fleet.cpp).
struct PanelConnection;

/// A panel's open connections, the one idle longest first, and the one timer that closes those
/// idle past the time-out.
struct PanelClients {
  explicit PanelClients(const asio::any_io_executor& executor) : sweep(executor) {}

  /// Every open connection, by when it was last active, the least recent first.
  std::list<PanelConnection*> by_activity;
  asio::steady_timer sweep;
  /// The sweep is set to run.
  bool sweep_set = false;
};

/// The panels, their listeners (one each, in the same order), their clients and who hears of
/// their events.
struct Fleet {
  std::vector<Panel> panels;
  std::vector<tcp::acceptor> listeners;
  /// How long a connection that is owed no reply may stay idle before it is closed.
  std::chrono::seconds idle_timeout{};
  /// The most clients the panels hold open at once; past it the one idle longest is closed.
  std::size_t max_clients = SIZE_MAX;
  /// The clients of all panels open now.
  std::size_t clients_open = 0;
  /// Each panel's clients, in the panels' order; made by serve_panels.
  std::vector<PanelClients> clients;
  PanelEventSink sink;
};

/// Listeners for `count` panels: on consecutive ports from the port of `first`, or each on a
/// free port when that port is 0. The error says which address could not be listened on.
std::variant<std::vector<tcp::acceptor>, std::string> open_panel_listeners(
    asio::io_context& loop, const net::PanelAddress& first, std::size_t count);

/// Accepts and serves connections on every listener for as long as the loop runs, and closes
/// those idle past the fleet's time-out. The fleet must outlive the loop's run.
void serve_panels(Fleet& fleet);

/// Closes the connection idle longest among all panels, to free its descriptor for another;
/// false when every connection is owed a reply, or none is open.
bool shed_longest_idle(Fleet& fleet);

/// The next request in the received bytes: up to and including an end delimiter, or everything
/// once the bytes pass the bound without one. Nothing while a request is still arriving.
std::optional<protocol::Bytes> take_request(protocol::Bytes& pending);

}  // namespace lumenpanel
