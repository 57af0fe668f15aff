#include "diagnostics/backtrace_text.h"

#include <fmt/format.h>

#include <iterator>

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
