/*
 * Plans what one round writes without writing it. plan_round works on a copy of the status line's
 * state, so the caller must keep the returned one for the next round.
 */
#include "diagnostics/output_round.h"

#include <utility>

namespace diagnostics {

namespace {

bool continues_character(char c) {
  // UTF-8 continuation bytes start with the bits 10: in C3 A9, only A9 matches.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Appends the items to `writes` with each run of texts for standard output joined, which the
// writer then writes in one request.
void append_joined(std::vector<OutputItem>& writes, std::vector<OutputItem> items) {
  for (OutputItem& item : items) {
    // Only neighbours are joined, so an item for another destination keeps its place in the order.
    if (item.destination == Destination::kStdout && !writes.empty() &&
        writes.back().destination == Destination::kStdout) {
      writes.back().text += item.text;
    } else {
      writes.push_back(std::move(item));
    }
  }
}

}  // namespace

std::string fitted_to(std::string_view text, std::optional<std::size_t> columns) {
  if (!columns) {
    return std::string(text);
  }
  const std::size_t room = *columns > 0 ? *columns - 1 : 0;
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < text.size(); ++end) {
    // A continuation byte skips the increment, so the cut falls before a whole character. With 4
    // columns, room is 3: "abcde" stops at "d" and yields "abc".
    if (!continues_character(text[end]) && characters++ == room) {
      break;
    }
  }
  return std::string(text.substr(0, end));
}

OutputRound plan_round(const StatusLine& status, std::vector<OutputItem> taken, bool finishing,
                       std::chrono::steady_clock::time_point now,
                       const std::function<std::string()>& status_text,
                       std::optional<std::size_t> columns) {
  OutputRound round{{}, status};
  // The clearing, the items, and the status line drawn again at most.
  round.writes.reserve(taken.size() + 2);
  // Must be tested before the items are moved out below.
  if (status.shown && (!taken.empty() || finishing)) {
    round.writes.push_back({Destination::kStderr, Level::kInfo, std::string(kClearLine)});
    round.status.shown = false;
  }
  append_joined(round.writes, std::move(taken));
  // A line cleared for items before next_draw stays off until then.
  const bool due = status.interval.count() > 0 && now >= status.next_draw;
  if (due && !finishing) {
    round.writes.push_back({Destination::kStderr, Level::kInfo,
                            std::string(kClearLine) + fitted_to(status_text(), columns)});
    round.status.shown = true;
    // Counted from now, so a late round is not followed by a burst of redraws.
    round.status.next_draw = now + status.interval;
  }
  return round;
}

}  // namespace diagnostics
