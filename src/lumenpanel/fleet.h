// The simulated panels on their listeners: accepting connections, cutting the received bytes
// into requests and answering each on the event loop, with the delays and the closes that the
// fault modes ask for. One panel or a thousand, they share the loop.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "link/address.h"
#include "lumenpanel/answer.h"
#include "lumenpanel/event_loop.h"

namespace lumenpanel {

/// Called on the event loop for every event, once the panel's state has taken it in.
using PanelEventSink = std::function<void(const PanelEvent&)>;

/// The panels, their listeners (one each, in the same order) and who hears of their events.
struct Fleet {
  std::vector<Panel> panels;
  std::vector<tcp::acceptor> listeners;
  PanelEventSink sink;
};

/// Listeners for `count` panels: on consecutive ports from the port of `first`, or each on a
/// free port when that port is 0. The error says which address could not be listened on.
std::variant<std::vector<tcp::acceptor>, std::string> open_panel_listeners(
    asio::io_context& loop, const net::PanelAddress& first, std::size_t count);

/// Accepts and serves connections on every listener for as long as the loop runs. The fleet
/// must outlive the loop's run.
void serve_panels(Fleet& fleet);

/// The next request in the received bytes: up to and including an end delimiter, or everything
/// once the bytes pass the bound without one. Nothing while a request is still arriving.
std::optional<protocol::Bytes> take_request(protocol::Bytes& pending);

}  // namespace lumenpanel
