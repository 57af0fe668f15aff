// One round of the output's writer as a value: the items it took, and around them the status
// line that a terminal shows between them, redrawn in place (lumenfleet's progress). The line is
// cut to fit the terminal, since one that wraps leaves a line behind at each redraw, and cleared
// before any item is written and at the end, so that it never stays among them.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/output_queue.h"

namespace diagnostics {

/// Clears the line that the terminal's cursor is on, from its start.
inline constexpr std::string_view kClearLine = "\r\x1b[K";

/// The status line as the writer keeps it.
struct StatusLine {
  /// How often it is drawn afresh; zero where there is none.
  std::chrono::milliseconds interval{};
  /// True while the terminal shows one.
  bool shown = false;
  /// When it is drawn next.
  std::chrono::steady_clock::time_point next_draw{};
};

/// `text` cut to fit a terminal of `columns`: to one column less, so that the cursor never
/// reaches the last column, past which some terminals wrap at once; whole where the width is not
/// known. A character of UTF-8 counts as one column.
std::string fitted_to(std::string_view text, std::optional<std::size_t> columns);

/// What a round writes, in order, and the status line after it.
struct OutputRound {
  std::vector<OutputItem> writes;
  StatusLine status;
};

/// The round at `now` for the items `taken` from the queue: the status line cleared first when it
/// is shown and items follow or the end has come, the items (consecutive texts for standard
/// output joined into one write), then, unless `finishing`, the status line drawn afresh once it
/// is due, from `status_text`, which is asked for only then, fitted to `columns`.
OutputRound plan_round(const StatusLine& status, std::vector<OutputItem> taken, bool finishing,
                       std::chrono::steady_clock::time_point now,
                       const std::function<std::string()>& status_text,
                       std::optional<std::size_t> columns);

}  // namespace diagnostics
