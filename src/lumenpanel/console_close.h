// Ending the simulator when the console it runs in goes away, which no signal tells of on
// Windows: its window closed, the user logging off, the system shutting down. SIGINT and
// SIGTERM reach the loop through Asio's signal set everywhere.
#pragma once

#include "lumenpanel/event_loop.h"

namespace lumenpanel {

/// From now on, the loop stops when the simulator's console goes away; nothing where the
/// platform tells of that by a signal.
void stop_on_console_close(asio::io_context& loop);

}  // namespace lumenpanel
