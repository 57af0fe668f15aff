// Boost.Asio as the programs that serve or drive many panels use it: one event loop on one
// thread, and socket endpoints converted to and from the panel's address.
#pragma once

// Boost 1.74's Asio uses std::exchange and friends without including <utility>, which C++20's
// other headers no longer bring in.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "link/address.h"

namespace net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// The socket endpoint of an address.
tcp::endpoint endpoint_of(const PanelAddress& address);

/// The address of a socket endpoint.
PanelAddress address_of(const tcp::endpoint& endpoint);

/// True when a socket could not be made for want of descriptors (the process's or the
/// system's), which closing another connection can cure.
bool out_of_descriptors(const boost::system::error_code& error);

}  // namespace net
