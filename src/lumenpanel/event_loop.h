// The one event loop that serves every panel and the view: Boost.Asio, and the few helpers that
// the panel side and the web side share.
#pragma once

// Boost 1.74's Asio uses std::exchange and friends without including <utility>, which C++20's
// other headers no longer bring in.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <functional>
#include <string>
#include <variant>

#include "link/address.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// The socket endpoint of an address.
tcp::endpoint endpoint_of(const PanelAddress& address);

/// The address of a socket endpoint.
PanelAddress address_of(const tcp::endpoint& endpoint);

/// A listener on `endpoint`, ready to accept, or the system's text for why it cannot listen.
std::variant<tcp::acceptor, std::string> listen_at(asio::io_context& loop,
                                                   const tcp::endpoint& endpoint);

/// Accepts connections on `listener` for as long as the loop runs and hands each to `take`; after
/// a failed accept (out of sockets, say) it pauses before trying again. The listener must outlive
/// the loop's run.
void accept_connections(tcp::acceptor& listener, std::function<void(tcp::socket)> take);

/// The local time of day to the millisecond, "14:03:07.250", for the simulator's lines.
std::string time_of_day();
