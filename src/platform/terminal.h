// The size of the terminal that standard error shows, for a line redrawn in place that must fit
// it: a line wider than the terminal wraps, and each redraw then leaves a line behind.
#pragma once

#include <cstddef>
#include <optional>

namespace platform {

/// The width of standard error's terminal (its console's window on Windows) in columns, or
/// nothing when it is no terminal or does not say.
std::optional<std::size_t> stderr_columns();

/// Starts noting that the terminal is resized: on POSIX its signal, SIGWINCH, sets a flag. Where
/// no signal tells of a resize, it does nothing.
void watch_terminal_resizes();

/// True when the width may have changed since the last call, and on the first: once the signal
/// has come on POSIX, every time on Windows, where the console's size is read for each redraw.
bool terminal_resized();

}  // namespace platform
