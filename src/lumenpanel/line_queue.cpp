/*
 * Keeps a byte count in step with the queued lines, so the bound is checked without walking them.
 */
#include "lumenpanel/line_queue.h"

#include "text/format.h"

void queue_line(LineQueue& queue, std::string line) {
  if (line.size() > kMaxWaitingBytes) {
    ++queue.dropped;
    return;
  }
  // Never pops an empty deque: with no lines left, bytes is 0, and the check above showed that the
  // line fits alone.
  while (queue.bytes + line.size() > kMaxWaitingBytes) {
    queue.bytes -= queue.lines.front().size();
    queue.lines.pop_front();
    ++queue.dropped;
  }
  queue.bytes += line.size();
  queue.lines.push_back(std::move(line));
}

std::string take_lines(LineQueue& queue) {
  std::string text;
  if (queue.dropped > 0) {
    text = fmt::format("lumenpanel: {} line{} dropped: standard output was not read in time\n",
                       queue.dropped, queue.dropped == 1 ? "" : "s");
  }
  text.reserve(text.size() + queue.bytes);
  for (const std::string& line : queue.lines) {
    text += line;
  }
  // Resets the dropped count too, so each loss is reported once.
  queue = {};
  return text;
}
