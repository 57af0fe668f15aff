// Backtraces where the platform offers no way to walk the stack: one unknown frame.
#include "diagnostics/backtrace.h"
#include "diagnostics/backtrace_text.h"

namespace diagnostics {

Backtrace capture_backtrace() {
  Backtrace trace;
  trace.count = 1;
  return trace;
}

std::string render_backtrace(const Backtrace& trace) {
  std::string text;
  for (std::size_t number = 0; number < trace.count; ++number) {
    append_backtrace_function(text, number, true, {}, std::nullopt);
  }
  return text;
}

}  // namespace diagnostics
