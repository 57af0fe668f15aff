// The lines waiting for standard output, bounded: when a new line would pass the bound, the
// oldest give way, and the text written next begins by saying how many did.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

/// The most bytes of lines that wait for a reader of standard output who does not keep up.
inline constexpr std::size_t kMaxWaitingBytes = std::size_t{1} * 1024 * 1024;

/// The lines waiting, oldest first, and how many gave way since the last were taken.
struct LineQueue {
  std::deque<std::string> lines;
  /// The bytes of `lines`.
  std::size_t bytes = 0;
  std::size_t dropped = 0;
};

/// Queues a line, each ending in a newline, dropping the oldest while the lines would pass
/// kMaxWaitingBytes; a line longer than that alone gives way itself.
void queue_line(LineQueue& queue, std::string line);

/// Everything waiting as one text, and the queue emptied: first a line with the count of lines
/// that gave way, if any did, then the lines in order.
std::string take_lines(LineQueue& queue);
