// Ending the simulator cleanly on an interrupt or a termination request.
#pragma once

/// From now on, SIGINT and SIGTERM (or their platform's equivalents) request a stop.
void watch_stop_signals();

/// True once a stop has been requested.
bool stop_requested();
