/*
 * Lays out one function of a stack frame as text appended to the caller's string: its name on one
 * line and, when known, its source position on the next. Demangling is a separate step, so names
 * must arrive here ready to print.
 */
#include "diagnostics/backtrace_text.h"

#include <cxxabi.h>
#include "text/format.h"

#include <cstdlib>
#include <iterator>
#include <memory>

namespace diagnostics {

std::string demangle(const char* name) {
  if (name == nullptr) {
    return {};
  }
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

void append_backtrace_function(std::string& out, std::size_t number, bool first_of_frame,
                               std::string_view name, const std::optional<SourcePosition>& at) {
  if (first_of_frame) {
    fmt::format_to(std::back_inserter(out), "{:>4}: ", number);
  } else {
    out += "      ";
  }
  out += name.empty() ? std::string_view("<unknown>") : name;
  out += '\n';
  if (at) {
    fmt::format_to(std::back_inserter(out), "             at {}:{}", at->file, at->line);
    if (at->column) {
      fmt::format_to(std::back_inserter(out), ":{}", *at->column);
    }
    out += '\n';
  }
}

}  // namespace diagnostics
