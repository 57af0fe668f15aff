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
#include "lumenpanel/event_loop.h"
#include "lumenpanel/panel.h"

/// One simulated panel: the address it listens on, what it shows and how it misbehaves.
struct Panel {
  std::string address;
  PanelState state;
  PanelBehaviour behaviour;
};

/// Something that happened at a panel, for the output and the view.
struct PanelEvent {
  /// The panel's index in the fleet.
  std::size_t panel = 0;
  /// The local time of day, "14:03:07.250".
  std::string time;
  /// The request handled; nothing for a note.
  std::optional<Explanation> explanation;
  /// What happened besides a request, such as a connection closed on purpose.
  std::string note;
};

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
    asio::io_context& loop, const PanelAddress& first, std::size_t count);

/// Accepts and serves connections on every listener for as long as the loop runs. The fleet
/// must outlive the loop's run.
void serve_panels(Fleet& fleet);

/// The next request in the received bytes: up to and including an end delimiter, or everything
/// once the bytes pass the bound without one. Nothing while a request is still arriving.
std::optional<Bytes> take_request(Bytes& pending);
