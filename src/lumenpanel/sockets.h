// What the simulator asks of the platform's sockets beyond what the event loop does alike
// everywhere.
#pragma once

#include <cstddef>

#include "lumenpanel/event_loop.h"

namespace lumenpanel {

/// Sets up an open listener before it binds, so that it may take a port that closed connections
/// still linger on (a restart's) without sharing the port with another listener.
void prepare_listener(tcp::acceptor& acceptor);

}  // namespace lumenpanel
