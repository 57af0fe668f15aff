// Backtraces through GCC's libbacktrace: program counters at capture, names and positions
// from the executable's debug information only while rendering.
#include <backtrace.h>

#include <vector>

#include "diagnostics/backtrace.h"
#include "diagnostics/backtrace_text.h"

namespace diagnostics {

namespace {

// A failed lookup leaves the caller's data as it was; rendering then falls back on what it has.
void ignore_error(void* /*data*/, const char* /*message*/, int /*code*/) {}

backtrace_state* state() {
  // Created on first use and kept for the life of the process, as libbacktrace has no call to free
  // a state. The null file name lets the library find the executable itself.
  static backtrace_state* const instance =
      backtrace_create_state(nullptr, 0, ignore_error, nullptr);
  return instance;
}

int store_pc(void* data, std::uintptr_t pc) {
  auto* trace = static_cast<Backtrace*>(data);
  if (trace->count == trace->pcs.size()) {
    // A nonzero result ends the walk, so deeper frames are dropped once the array is full.
    return 1;
  }
  trace->pcs[trace->count++] = pc;
  return 0;
}

struct FrameFunction {
  std::string name;
  std::optional<SourcePosition> at;
};

// Called for each function at one program counter, innermost inlined call first, so a single frame
// can yield several entries.
int collect_function(void* data, std::uintptr_t /*pc*/, const char* file, int line,
                     const char* function) {
  auto* functions = static_cast<std::vector<FrameFunction>*>(data);
  FrameFunction entry{demangle(function), std::nullopt};
  if (file != nullptr && line > 0) {
    entry.at = SourcePosition{file, line, std::nullopt};
  }
  functions->push_back(std::move(entry));
  return 0;
}

void collect_symbol(void* data, std::uintptr_t /*pc*/, const char* symbol, std::uintptr_t,
                    std::uintptr_t) {
  *static_cast<std::string*>(data) = demangle(symbol);
}

}  // namespace

__attribute__((noinline)) Backtrace capture_backtrace() {
  Backtrace trace;
  if (backtrace_state* s = state()) {
    // Skipping one frame leaves out this function itself. That relies on noinline: merged into its
    // caller, it would make the skip drop the caller instead.
    backtrace_simple(s, 1, store_pc, ignore_error, &trace);
  }
  return trace;
}

std::string render_backtrace(const Backtrace& trace) {
  std::string text;
  for (std::size_t number = 0; number < trace.count; ++number) {
    const std::uintptr_t pc = trace.pcs[number];
    std::vector<FrameFunction> functions;
    backtrace_pcinfo(state(), pc, collect_function, ignore_error, &functions);
    if (functions.empty()) {
      // Without debug information, an empty entry keeps the frame in the output and makes back()
      // below valid.
      functions.push_back({});
    }
    if (functions.back().name.empty()) {
      // The last entry is the function that the others were inlined into, the one the symbol table
      // can name.
      backtrace_syminfo(state(), pc, collect_symbol, ignore_error, &functions.back().name);
    }
    for (std::size_t i = 0; i < functions.size(); ++i) {
      append_backtrace_function(text, number, i == 0, functions[i].name, functions[i].at);
    }
  }
  return text;
}

}  // namespace diagnostics
