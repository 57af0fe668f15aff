/*
 * Lets SIGINT and SIGTERM set a flag that the program polls through stop_requested.
 */
#include <signal.h>

#include "lumenpanel/stop_signal.h"

namespace {

// A signal handler may do very little; writing an object of this type is allowed.
volatile sig_atomic_t g_stop = 0;

void request_stop(int /*signal*/) {
  g_stop = 1;
}

}  // namespace

void watch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() {
  return g_stop != 0;
}
