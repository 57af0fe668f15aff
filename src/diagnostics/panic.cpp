#include "diagnostics/panic.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "diagnostics/backtrace.h"
#include "diagnostics/log.h"
#include "platform/process.h"

namespace diagnostics {

namespace {

constexpr std::string_view kUnknownLocation = "<unknown>";
constexpr std::string_view kNonStringPayload = "<non-string panic payload>";
/// What stands for the report when there is no memory to build it: written as it is, from
/// static storage, since building anything else would need memory too.
constexpr std::string_view kReportWithoutMemory =
    "panic: out of memory: its report could not be built\n";

// True on a thread while it builds a report: a second panic or terminate on it then is the
// report's own failure.
thread_local bool t_reporting = false;

[[noreturn]] void on_terminate();

bool hook_installed() {
  return std::get_terminate() == on_terminate;
}

// Builds and writes one report with `write`, which may allocate; when memory runs out, the
// fixed line says so instead. A report the filter drops is not built at all.
template <typename Write>
void report(Write&& write) {
  if (!log_enabled(Level::kError) || t_reporting) {
    return;
  }
  t_reporting = true;
  try {
    write();
  } catch (const std::bad_alloc&) {
    platform::write_stderr(kReportWithoutMemory);
  } catch (...) {
    // A failure while reporting still ends the process, through the caller's unwinding.
  }
  t_reporting = false;
}

void write_report(const Backtrace& trace, std::string_view location, std::string_view message) {
  log_error("panic at {}: {}\n{}", location, message, render_backtrace(trace));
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

// Runs before anything unwinds, so the stack it captures is still the failing one. Called on a
// thread that is building a report, it ends the report that could not be built, and what
// fails there without memory to even raise an exception ends here.
[[noreturn]] void on_terminate() {
  const Backtrace trace = capture_backtrace();
  if (t_reporting) {
    platform::write_stderr(kReportWithoutMemory);
  } else {
    report([&trace] {
      std::string message;
      if (terminate_message(message)) {
        write_report(trace, kUnknownLocation, message);
      }
    });
  }
  std::_Exit(platform::kExitPanic);
}

}  // namespace

void panic(std::string_view message, const char* file, unsigned line) {
  const Backtrace trace = capture_backtrace();
  if (hook_installed()) {
    report([&] { write_report(trace, fmt::format("{}:{}", file, line), message); });
  } else if (!t_reporting) {
    // The platform's own report, as before the hook exists.
    t_reporting = true;
    try {
      platform::write_stderr(fmt::format("panic at {}:{}: {}\n", file, line, message));
    } catch (const std::bad_alloc&) {
      platform::write_stderr(kReportWithoutMemory);
    } catch (...) {
      // The unwinding below still ends the process with the panic status.
    }
    t_reporting = false;
  }
  throw PanicUnwind{};
}

void install_panic_hook() {
  std::set_terminate(on_terminate);
}

int run_main(int argc, char** argv, int (*body)(int, char**)) {
  try {
    return body(argc, argv);
  } catch (const PanicUnwind&) {
    return platform::kExitPanic;
  }
}

void end_after_panic() {
  std::_Exit(platform::kExitPanic);
}

}  // namespace diagnostics
