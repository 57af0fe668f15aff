/*
 * Records console control events in a flag that stop_requested reads.
 */
#include <windows.h>

#include <atomic>

#include "lumenpanel/stop_signal.h"

namespace {

// Windows calls the handler on a separate thread, hence the atomic.
std::atomic<bool> g_stop{false};

BOOL WINAPI request_stop(DWORD /*event*/) {
  g_stop = true;
  // TRUE marks the event as handled, which keeps Ctrl+C from ending the process at once.
  return TRUE;
}

}  // namespace

void watch_stop_signals() {
  SetConsoleCtrlHandler(request_stop, TRUE);
}

bool stop_requested() {
  return g_stop;
}
