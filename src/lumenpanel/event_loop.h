// The one event loop that serves every panel and the view, and the few helpers that the panel
// side and the web side share.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "link/asio.h"

namespace lumenpanel {

/// Boost.Asio and its TCP, by the short names the simulator writes them with.
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// A listener on `endpoint`, ready to accept, or the system's text for why it cannot listen.
std::variant<tcp::acceptor, std::string> listen_at(asio::io_context& loop,
                                                   const tcp::endpoint& endpoint);

/// Frees a descriptor by closing the connection that can best spare it; false when none can.
using DescriptorReclaimer = std::function<bool()>;

/// Makes `reclaim` what every listener on `loop` calls when an accept fails for want of
/// descriptors, so that the simulator keeps accepting rather than stop.
void reclaim_descriptors_with(asio::io_context& loop, DescriptorReclaimer reclaim);

/// Accepts connections on `listener` for as long as the loop runs and hands each to `take`. An
/// accept that fails for want of descriptors is tried again at once when the loop's reclaimer
/// frees one; after any other failed accept, or when nothing could be freed, it pauses before
/// trying again. The listener must outlive the loop's run.
void accept_connections(tcp::acceptor& listener, std::function<void(tcp::socket)> take);

/// The local time of day to the millisecond, "14:03:07.250", for the simulator's lines.
std::string time_of_day();

}  // namespace lumenpanel
