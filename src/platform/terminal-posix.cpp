#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace platform {

namespace {

// Set by the signal's handler, taken by the writer of the redrawn line; a lock-free atomic is
// safe in a handler. True at first, so that the width is read before the first redraw.
std::atomic<bool> g_resized{true};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_resize(int /*signal*/) {
  g_resized.store(true);
}

}  // namespace

std::optional<std::size_t> stderr_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return size.ws_col;
}

void watch_terminal_resizes() {
  struct sigaction action {};
  action.sa_handler = on_resize;
  ::sigemptyset(&action.sa_mask);
  // Restarted, so that no other thread's read or write fails for the signal.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, nullptr);
}

bool terminal_resized() {
  return g_resized.exchange(false);
}

}  // namespace platform
