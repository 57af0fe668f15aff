// Backtraces on Windows: program counters from CaptureStackBackTrace, resolved with dbghelp
// only while rendering.
#include <windows.h>

#include <dbghelp.h>  // after windows.h, which it needs

#include <array>

#include "diagnostics/backtrace.h"
#include "diagnostics/backtrace_text.h"

namespace {

bool symbols_ready() {
  static const bool ready = [] {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  return ready;
}

std::string function_name(DWORD64 address) {
  std::array<std::byte, sizeof(SYMBOL_INFO) + MAX_SYM_NAME> storage{};
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage.data());
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = MAX_SYM_NAME;
  DWORD64 displacement = 0;
  if (!SymFromAddr(GetCurrentProcess(), address, &displacement, symbol)) {
    return {};
  }
  return std::string(symbol->Name, symbol->NameLen);
}

std::optional<SourcePosition> source_position(DWORD64 address) {
  IMAGEHLP_LINE64 line{};
  line.SizeOfStruct = sizeof line;
  DWORD displacement = 0;
  if (!SymGetLineFromAddr64(GetCurrentProcess(), address, &displacement, &line) ||
      line.FileName == nullptr) {
    return std::nullopt;
  }
  return SourcePosition{line.FileName, static_cast<int>(line.LineNumber), std::nullopt};
}

}  // namespace

__attribute__((noinline)) Backtrace capture_backtrace() {
  Backtrace trace;
  std::array<void*, Backtrace::kMaxFrames> frames{};
  const USHORT count =
      CaptureStackBackTrace(1, static_cast<DWORD>(frames.size()), frames.data(), nullptr);
  for (USHORT i = 0; i < count; ++i) {
    trace.pcs[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
  }
  trace.count = count;
  return trace;
}

std::string render_backtrace(const Backtrace& trace) {
  std::string text;
  const bool ready = symbols_ready();
  for (std::size_t number = 0; number < trace.count; ++number) {
    // A return address points after its call; one byte back lies within the call.
    const DWORD64 address = trace.pcs[number] - 1;
    append_backtrace_function(text, number, true, ready ? function_name(address) : std::string(),
                              ready ? source_position(address) : std::nullopt);
  }
  return text;
}
