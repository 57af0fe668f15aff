#include "diagnostics/panic.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "diagnostics/backtrace.h"
#include "diagnostics/log.h"
#include "platform/process.h"

namespace diagnostics {

namespace {

bool g_hook_installed = false;
bool g_reporting = false;

constexpr std::string_view kUnknownLocation = "<unknown>";
constexpr std::string_view kNonStringPayload = "<non-string panic payload>";

// The report itself: one ERROR event, written only when the filter passes ERROR events.
void report(const Backtrace& trace, std::string_view location, std::string_view message) {
  if (log_enabled(Level::kError)) {
    log_error("panic at {}: {}\n{}", location, message, render_backtrace(trace));
  }
}

// The message of whatever std::terminate was called for; false when that was a panic that has
// been reported already.
bool terminate_message(std::string& message) {
  const std::exception_ptr current = std::current_exception();
  if (!current) {
    message = "std::terminate called without an active exception";
    return true;
  }
  try {
    std::rethrow_exception(current);
  } catch (const PanicUnwind&) {
    return false;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (const char* text) {
    message = text;
  } catch (const std::string& text) {
    message = text;
  } catch (...) {
    message = kNonStringPayload;
  }
  return true;
}

// Runs before anything unwinds, so the stack it captures is still the failing one.
[[noreturn]] void on_terminate() {
  const Backtrace trace = capture_backtrace();
  if (!g_reporting) {
    g_reporting = true;
    try {
      std::string message;
      if (terminate_message(message)) {
        report(trace, kUnknownLocation, message);
      }
    } catch (...) {
      // A failure while reporting still ends the process below.
    }
  }
  std::_Exit(platform::kExitPanic);
}

}  // namespace

void panic(std::string_view message, const char* file, unsigned line) {
  const Backtrace trace = capture_backtrace();
  if (!g_reporting) {
    g_reporting = true;
    try {
      const std::string location = fmt::format("{}:{}", file, line);
      if (g_hook_installed) {
        report(trace, location, message);
      } else {
        platform::write_stderr(fmt::format("panic at {}: {}\n", location, message));
      }
    } catch (...) {
      // The unwinding below still ends the process with the panic status.
    }
  }
  throw PanicUnwind{};
}

void install_panic_hook() {
  g_hook_installed = true;
  std::set_terminate(on_terminate);
}

}  // namespace diagnostics
