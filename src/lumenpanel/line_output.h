// The simulator's standard output, after the lines it writes at once: its lines wait for the
// output's thread in a queue of kMaxWaitingBytes. When a new line would pass that, the oldest
// give way, and the text written next begins by saying how many did.
#pragma once

#include <cstddef>
#include <string>

#include "diagnostics/output_queue.h"

namespace lumenpanel {

/// The most bytes of lines that wait for a reader of standard output who does not keep up.
inline constexpr std::size_t kMaxWaitingBytes = std::size_t{1} * 1024 * 1024;

/// The oldest lines give way to a new one past kMaxWaitingBytes, and one longer than that gives
/// way itself; a line then says how many did.
diagnostics::OutputPolicy simulator_output_policy();

/// A line for standard output; it ends in a newline.
diagnostics::OutputItem output_line(std::string line);

}  // namespace lumenpanel
