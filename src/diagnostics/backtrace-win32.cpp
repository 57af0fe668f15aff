// Backtraces on Windows: program counters from CaptureStackBackTrace, resolved only while
// rendering. Windows' dbghelp reads PDB files, not the DWARF that GCC writes, so the names of
// the program's own functions come from its COFF symbol table, which stays in the executable;
// dbghelp names the frames of system DLLs, and gives file and line wherever it can. Wine's
// dbghelp does read DWARF, though only up to version 4, which is why cmake/mingw-w64.cmake
// builds with -gdwarf-4.
#include <windows.h>

#include <dbghelp.h>  // after windows.h, which it needs

#include <array>
#include <vector>

#include "diagnostics/backtrace.h"
#include "diagnostics/backtrace_text.h"
#include "diagnostics/image_symbols.h"

namespace diagnostics {

namespace {

bool symbols_ready() {
  static const bool ready = [] {
    SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    return SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
  }();
  return ready;
}

std::string dbghelp_function_name(DWORD64 address) {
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

// The executable's own file as it lies on disk; empty when it cannot be read.
std::vector<std::uint8_t> own_image() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      break;
    }
    path.resize(path.size() * 2);
  }
  const HANDLE file = CreateFileW(path.data(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::vector<std::uint8_t> image;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1LL << 31)) {
    image.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, image.data(), static_cast<DWORD>(image.size()), &read, nullptr) ||
        read != image.size()) {
      image.clear();
    }
  }
  CloseHandle(file);
  return image;
}

// The module that holds `address`, or nullptr.
HMODULE module_of(DWORD64 address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(address), &module);
  return module;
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
  const HMODULE executable = GetModuleHandleW(nullptr);
  const std::vector<ImageFunction> own_functions = image_functions(own_image());
  for (std::size_t number = 0; number < trace.count; ++number) {
    // A return address points after its call; one byte back lies within the call.
    const DWORD64 address = trace.pcs[number] - 1;
    std::string name;
    if (module_of(address) == executable) {
      if (const ImageFunction* function =
              function_at(own_functions, reinterpret_cast<std::uintptr_t>(executable), address)) {
        name = demangle(function->name.c_str());
      }
    } else if (ready) {
      name = dbghelp_function_name(address);
    }
    append_backtrace_function(text, number, true, name,
                              ready ? source_position(address) : std::nullopt);
  }
  return text;
}

}  // namespace diagnostics
