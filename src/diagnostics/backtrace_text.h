// The layout of backtrace entries, shared by the platforms' renderers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace diagnostics {

/// Where a function of a frame stands in the source.
struct SourcePosition {
  std::string file;
  int line = 0;
  std::optional<int> column;
};

/// A symbol's name as C++ source spells it; a name that is not mangled comes back unchanged.
std::string demangle(const char* name);

/// Appends one function of frame `number`; the first function of a frame shows the number,
/// the functions merged into it show six spaces instead. An empty name is "<unknown>".
void append_backtrace_function(std::string& out, std::size_t number, bool first_of_frame,
                               std::string_view name, const std::optional<SourcePosition>& at);

}  // namespace diagnostics
