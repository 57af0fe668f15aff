// Capturing the current thread's stack, and rendering it as text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace diagnostics {

/// The program counters of a stack, innermost first; captured without allocating.
struct Backtrace {
  static constexpr std::size_t kMaxFrames = 64;
  std::array<std::uintptr_t, kMaxFrames> pcs{};
  std::size_t count = 0;
};

/// Captures the caller's stack, starting at the caller.
Backtrace capture_backtrace();

/// One entry per frame: "   N: function", "             at file:line", inlined functions below
/// their frame with six spaces for the number; every line ends with a line feed.
std::string render_backtrace(const Backtrace& backtrace);

}  // namespace diagnostics
