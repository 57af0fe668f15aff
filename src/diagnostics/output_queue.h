// What waits for the output's writer thread, and what gives way when a reader does not keep up:
// plain values, decided apart from the thread that writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "diagnostics/level.h"

namespace diagnostics {

/// Where a text goes.
enum class Destination : std::uint8_t {
  kStdout,  ///< standard output, as it is
  kStderr,  ///< standard error, as it is (the status line a terminal shows)
  kEvent,   ///< a log event of its level: standard error and the log file, as lines
};

/// One text to write.
struct OutputItem {
  Destination destination = Destination::kStdout;
  Level level = Level::kInfo;
  std::string text;
};

/// What gives way when the items would pass their bound.
enum class GiveWay : std::uint8_t {
  /// Debug events alone are bounded: one that would pass the bound is dropped as it comes, and
  /// every other item always waits its turn, so that no result and no failure is ever lost.
  kNewDebugEvents,
  /// Every item is bounded: the oldest give way to a new one, and one longer than the bound
  /// alone gives way itself.
  kOldestItems,
};

/// How a queue treats a reader that does not keep up.
struct OutputPolicy {
  GiveWay give_way = GiveWay::kNewDebugEvents;
  /// The most bytes of bounded items that wait.
  std::size_t bound = 0;
  /// The item that says how many gave way, written with the next items taken: after them where
  /// the newest were dropped, before them where the oldest were.
  OutputItem (*dropped_note)(std::size_t dropped) = nullptr;
};

/// The items waiting, oldest first.
struct OutputQueue {
  std::deque<OutputItem> items;
  /// The bytes of the bounded items among them.
  std::size_t bounded_bytes = 0;
  /// How many gave way since the items were last taken.
  std::size_t dropped = 0;
};

/// True when the policy bounds `item`.
bool is_bounded(const OutputPolicy& policy, const OutputItem& item);

/// True when `item` would wait with nothing giving way for it, itself included.
bool has_room(const OutputQueue& queue, const OutputPolicy& policy, const OutputItem& item);

/// Queues `item`, or drops it or the oldest, as the policy says, counting what gave way.
void queue_item(OutputQueue& queue, const OutputPolicy& policy, OutputItem item);

/// True when nothing waits, and nothing gave way that is still to be told.
bool is_empty(const OutputQueue& queue);

/// Everything waiting, in the order to write, the note of what gave way in its place; the queue
/// is left empty.
std::vector<OutputItem> take_items(OutputQueue& queue, const OutputPolicy& policy);

}  // namespace diagnostics
