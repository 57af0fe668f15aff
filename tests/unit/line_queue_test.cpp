/*
 * Fills a LineQueue to its byte bound and past it, then drains it with take_lines, checking which
 * lines were dropped, the notice that leads the text and the reset of the counters.
 */
#include "lumenpanel/line_queue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string line_of(char letter, std::size_t size) {
  return std::string(size - 1, letter) + "\n";
}

TEST(LineQueue, TheOldestGiveWayAndTheNextTextSaysHowMany) {
  LineQueue queue;
  const std::size_t quarter = kMaxWaitingBytes / 4;
  for (const char letter : {'a', 'b', 'c', 'd'}) {
    queue_line(queue, line_of(letter, quarter));
  }
  EXPECT_EQ(queue.dropped, 0u);
  EXPECT_EQ(queue.bytes, kMaxWaitingBytes);
  // One byte more than the bound holds: the oldest gives way, the others stay.
  queue_line(queue, "e\n");
  EXPECT_EQ(queue.dropped, 1u);
  EXPECT_EQ(queue.bytes, 3 * quarter + 2);
  // This would bring the queue to 5 * quarter + 2 bytes. Dropping b still leaves 2 bytes too many,
  // so c goes too, and d, e and f remain.
  queue_line(queue, line_of('f', 2 * quarter));
  EXPECT_EQ(queue.dropped, 3u);
  const std::string text = take_lines(queue);
  EXPECT_EQ(text, "lumenpanel: 3 lines dropped: standard output was not read in time\n" +
                      line_of('d', quarter) + "e\n" + line_of('f', 2 * quarter));
  EXPECT_TRUE(queue.lines.empty());
  EXPECT_EQ(queue.bytes, 0u);
  EXPECT_EQ(queue.dropped, 0u);
  EXPECT_EQ(take_lines(queue), "");
}

TEST(LineQueue, ALineLongerThanTheBoundGivesWayItself) {
  LineQueue queue;
  queue_line(queue, "kept\n");
  // The oversized line is counted as dropped without pushing out the line already waiting.
  queue_line(queue, line_of('x', kMaxWaitingBytes + 1));
  EXPECT_EQ(take_lines(queue),
            "lumenpanel: 1 line dropped: standard output was not read in time\nkept\n");
}

}  // namespace
