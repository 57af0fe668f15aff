#include <windows.h>

#include "lumenpanel/console_close.h"

namespace lumenpanel {

namespace {

asio::io_context* g_loop = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_BREAK_EVENT:
      // The C runtime makes Ctrl-Break a SIGBREAK, which the signal set does not hear.
      g_loop->stop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process once this returns; the simulator ends it sooner, once it has
      // printed the panels' state.
      g_loop->stop();
      Sleep(INFINITE);
      return TRUE;
    default:
      // Ctrl-C, which the C runtime raises as SIGINT for the signal set.
      return FALSE;
  }
}

}  // namespace

void stop_on_console_close(asio::io_context& loop) {
  g_loop = &loop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace lumenpanel
