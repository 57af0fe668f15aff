// The output's writer: what waits and what gives way under each program's policy, the rounds
// that draw and clear the status line, and the thread held up by a reader that does not read.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/output_queue.h"
#include "diagnostics/output_round.h"
#include "diagnostics/output_writer.h"
#include "lumenfleet/output.h"
#include "lumenpanel/line_output.h"

namespace diagnostics {

namespace {

using diagnostics::Destination;
using diagnostics::OutputItem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The bounds as the documentation gives them, written out: a bound raised in the code fails here.
constexpr std::size_t kOneMiB = std::size_t{1} << 20;
constexpr std::size_t kEightMiB = std::size_t{8} << 20;

// The size counts the newline, so line_of('a', 4) is "aaa\n". It must be at least 1: with 0 the
// subtraction would wrap round.
std::string line_of(char letter, std::size_t size) {
  return std::string(size - 1, letter) + "\n";
}

OutputItem event(Level level, std::string text) {
  return {Destination::kEvent, level, std::move(text)};
}

OutputItem stdout_text(std::string text) {
  return {Destination::kStdout, Level::kInfo, std::move(text)};
}

// Keeps the order but leaves out destination and level, so a comparison made through it says
// nothing about where an item goes.
std::vector<std::string> texts_of(const std::vector<OutputItem>& items) {
  std::vector<std::string> texts;
  for (const OutputItem& item : items) {
    texts.push_back(item.text);
  }
  return texts;
}

// ---- What gives way ----------------------------------------------------------------------------

TEST(SimulatorOutput, TheOldestGiveWayAndTheNextTextSaysHowMany) {
  const diagnostics::OutputPolicy policy = lumenpanel::simulator_output_policy();
  diagnostics::OutputQueue queue;
  const std::size_t quarter = kOneMiB / 4;
  // Four lines of 262144 bytes come to 1048576, the bound itself: a queue filled exactly to the
  // bound drops nothing.
  for (const char letter : {'a', 'b', 'c', 'd'}) {
    queue_item(queue, policy, lumenpanel::output_line(line_of(letter, quarter)));
  }
  EXPECT_EQ(queue.dropped, 0u);
  EXPECT_EQ(queue.bounded_bytes, kOneMiB);
  // One byte more than the bound holds: the oldest gives way, the others stay.
  queue_item(queue, policy, lumenpanel::output_line("e\n"));
  // Line a is gone, which leaves three quarters and the two bytes of "e\n": 786434.
  EXPECT_EQ(queue.dropped, 1u);
  EXPECT_EQ(queue.bounded_bytes, 3 * quarter + 2);
  // These 524288 bytes on top of 786434 make 1310722. Without b there are still 1048578, two bytes
  // too many, so c goes as well: three dropped so far.
  queue_item(queue, policy, lumenpanel::output_line(line_of('f', 2 * quarter)));
  // A line longer than the bound gives way itself.
  queue_item(queue, policy, lumenpanel::output_line(line_of('x', kOneMiB + 1)));
  // The fourth is x. It pushes out none of d, e and f, since even an empty queue would have no
  // room for it.
  EXPECT_EQ(queue.dropped, 4u);
  // Under this policy the notice comes ahead of the lines that stayed; under the fleet's it comes
  // after them.
  EXPECT_EQ(texts_of(take_items(queue, policy)),
            (std::vector<std::string>{
                "lumenpanel: 4 lines dropped: standard output was not read in time\n",
                line_of('d', quarter), "e\n", line_of('f', 2 * quarter)}));
  EXPECT_TRUE(is_empty(queue));
  EXPECT_EQ(queue.bounded_bytes, 0u);
  // A second take gives nothing, not even the notice again: the first take set the count of
  // dropped lines back as well as emptying the items.
  EXPECT_TRUE(take_items(queue, policy).empty());
}

TEST(FleetOutput, DebugEventsPastTheBoundAreDroppedAndEverythingElseWaits) {
  const diagnostics::OutputPolicy policy = lumenfleet::fleet_output_policy();
  diagnostics::OutputQueue queue;
  const std::size_t size = 1024;
  const std::size_t fit = kEightMiB / size;
  // 8192 events of 1024 bytes fill the 8 MiB exactly, so three of the 8195 offered are too many.
  for (std::size_t i = 0; i < fit + 3; ++i) {
    queue_item(queue, policy, event(Level::kDebug, std::string(size, 'd')));
  }
  // Failures and results never give way, however much waits.
  queue_item(queue, policy, event(Level::kError, "192.0.2.10: connection timed out"));
  queue_item(queue, policy, stdout_text(std::string(kEightMiB, 'j')));
  // The error and the 8 MiB result are queued but not counted here. Only the debug events count
  // against the bound, so the sum is still exactly at it.
  EXPECT_EQ(queue.bounded_bytes, kEightMiB);
  EXPECT_EQ(queue.dropped, 3u);
  EXPECT_EQ(queue.items.size(), fit + 2);
  const std::vector<OutputItem> taken = take_items(queue, policy);
  // The 8192 debug events, the error, the result and the notice: one item more than the queue
  // held, because take_items adds the notice itself, at the end.
  ASSERT_EQ(taken.size(), fit + 3);
  EXPECT_EQ(taken[fit].text, "192.0.2.10: connection timed out");
  EXPECT_EQ(taken[fit + 1].text.size(), kEightMiB);
  EXPECT_EQ(taken.back().level, Level::kWarn);
  EXPECT_EQ(taken.back().text, "3 debug events dropped: standard error was not read in time");
}

// ---- The status line ---------------------------------------------------------------------------

TEST(StatusLine, FittedToOneColumnLessThanTheTerminal) {
  // The text is 36 columns long. In 28 columns it keeps 27; in 36 it still loses its last
  // character, because one column stays free. With no columns at all the result has to be empty,
  // not a width wrapped round below zero.
  const std::string progress = "17/1000 panels done, 2 failed, 0.4 s";
  const struct {
    const char* name;
    std::string text;
    std::optional<std::size_t> columns;
    std::string fitted;
  } cases[] = {
      {"narrow", progress, 28, "17/1000 panels done, 2 fail"},
      {"wide", progress, 200, progress},
      {"one column too few", progress, progress.size(), progress.substr(0, progress.size() - 1)},
      {"width unknown", progress, std::nullopt, progress},
      {"one column", progress, 1, ""},
      {"no columns", progress, 0, ""},
      {"a character of two bytes is one column", "\xC5\x99\xC5\x99\xC5\x99", 3, "\xC5\x99\xC5\x99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(diagnostics::fitted_to(c.text, c.columns), c.fitted) << c.name;
  }
}

TEST(StatusLine, ClearedBeforeEveryItemAndAtTheEndAndNeverDrawnAfterIt) {
  // The same instant is used for the due times and for the planning, so the cases depend on no
  // real waiting and can test the exact moment a line falls due.
  const Clock::time_point now = Clock::now();
  // The values are the interval, whether the line is on the screen, and when it is next due. A due
  // time equal to now counts as due; one 100 ms ahead does not.
  const diagnostics::StatusLine shown{milliseconds(200), true, now + milliseconds(100)};
  const diagnostics::StatusLine due{milliseconds(200), true, now};
  const diagnostics::StatusLine hidden_due{milliseconds(200), false, now};
  const diagnostics::StatusLine none{};
  const std::string clear(diagnostics::kClearLine);
  // A drawing begins with the clearing sequence even when no line is shown, as the case "drawn
  // when due" expects, and both go out as one write.
  const std::string drawn = clear + "3/3 panels";
  const struct {
    const char* name;
    diagnostics::StatusLine status;
    std::vector<OutputItem> taken;
    bool finishing;
    std::vector<std::string> writes;
    bool shown_after;
  } cases[] = {
      {"the end clears it", shown, {}, true, {clear}, false},
      {"the summary comes after it is cleared",
       due,
       {event(Level::kInfo, "3 panels: 3 acknowledged, 0 failed")},
       true,
       {clear, "3 panels: 3 acknowledged, 0 failed"},
       false},
      {"items clear it and it is drawn again when due",
       due,
       {event(Level::kError, "failed")},
       false,
       {clear, "failed", drawn},
       true},
      {"items clear it until it is due",
       shown,
       {stdout_text("{}\n")},
       false,
       {clear, "{}\n"},
       false},
      {"nothing to write and not due: it stays", shown, {}, false, {}, true},
      {"drawn when due", hidden_due, {}, false, {drawn}, true},
      {"no status line",
       none,
       {stdout_text("a\n"), stdout_text("b\n"), event(Level::kError, "c"), stdout_text("d\n")},
       true,
       {"a\nb\n", "c", "d\n"},
       false},
  };
  for (const auto& c : cases) {
    // The round is only planned: the writes come back as items and nothing is printed. In the last
    // case the neighbouring texts "a\n" and "b\n" become one write, while the event between them
    // and "d\n" keeps those apart, so the order across the two destinations holds.
    const diagnostics::OutputRound round = diagnostics::plan_round(
        c.status, c.taken, c.finishing, now, [] { return "3/3 panels"; }, 80);
    EXPECT_EQ(texts_of(round.writes), c.writes) << c.name;
    EXPECT_EQ(round.status.shown, c.shown_after) << c.name;
  }
}

// ---- The thread, held up by a reader that does not read
// ------------------------------------------

// A sink that holds the writer in its first write until released, as a reader that never reads
// would, and keeps what it was given.
struct HeldReader {
  // Guards all the fields below. Both flags go from false to true once and are not set back, so
  // after the release later writes pass straight through.
  std::mutex lock;
  std::condition_variable changed;
  bool holding = false;
  bool released = false;
  std::vector<OutputItem> written;
};

// The sink shares ownership of the reader because the writer's thread may still be using it after
// finish_writer_by has given up at its deadline.
diagnostics::OutputSink held_sink(const std::shared_ptr<HeldReader>& reader) {
  return [reader](const OutputItem& item) {
    std::unique_lock hold(reader->lock);
    reader->holding = true;
    reader->changed.notify_all();
    // Waiting lets go of the lock, so release can take it. The item is recorded only afterwards:
    // while the reader holds, written stays empty.
    reader->changed.wait(hold, [&] { return reader->released; });
    reader->written.push_back(item);
    reader->changed.notify_all();
  };
}

// Once this returns, the writer has taken the first item out of the queue, and what is emitted
// next stays queued until the release. Without it the counts would depend on how fast the thread
// starts. At least one item must have been emitted before, or the wait has no end.
void wait_until_held(HeldReader& reader) {
  std::unique_lock hold(reader.lock);
  reader.changed.wait(hold, [&] { return reader.holding; });
}

void release(HeldReader& reader) {
  const std::lock_guard hold(reader.lock);
  reader.released = true;
  reader.changed.notify_all();
}

TEST(FleetOutput, WithStandardErrorUnreadDebugEventsWaitUpToTheBoundAndNoResultIsLost) {
  const auto reader = std::make_shared<HeldReader>();
  lumenfleet::Output output;
  lumenfleet::start_output(output, 1, false, held_sink(reader));
  // This event is in the sink's hands when the queue fills up, so it takes no room there: the 8192
  // events that fit are counted without it.
  lumenfleet::emit_event(output, Level::kDebug, "192.0.2.10: TX: C0 C1");
  wait_until_held(*reader);
  const std::size_t size = 1024;
  const std::size_t fit = kEightMiB / size;
  for (std::size_t i = 0; i < fit + 100; ++i) {
    lumenfleet::emit_event(output, Level::kDebug, std::string(size, 'd'));
  }
  lumenfleet::emit_event(output, Level::kError, "192.0.2.10: connection timed out");
  emit_line(output, "{}\n");
  {
    // The thread shares the queue, so it is read under the writer's lock. The block ends before
    // the release, so that the thread is not kept from its queue.
    const std::lock_guard hold(output.writer->lock);
    EXPECT_EQ(output.writer->queue.bounded_bytes, kEightMiB);
    EXPECT_EQ(output.writer->queue.dropped, 100u);
  }
  // Has to come before finish_output, which would otherwise wait for a thread that the sink still
  // holds.
  release(*reader);
  lumenfleet::finish_output(output);
  const std::vector<OutputItem>& written = reader->written;
  // The held event, the 8192 that fitted, then the error, the result and the notice: 8196 items,
  // with the error at index fit + 1.
  ASSERT_EQ(written.size(), 1 + fit + 3);
  EXPECT_EQ(written[fit + 1].text, "192.0.2.10: connection timed out");
  EXPECT_EQ(written[fit + 2].destination, Destination::kStdout);
  EXPECT_EQ(written.back().text, "100 debug events dropped: standard error was not read in time");
}

// The thread starts with the first item of the runs: one that writes nothing until the runs are
// over starts none, and its last items are written by the end itself.
TEST(FleetOutput, TheThreadStartsWithTheFirstItemOfTheRuns) {
  for (const bool failure_during_the_runs : {true, false}) {
    // Declared before the output, so it outlives it, and filled without a lock: the test reads it
    // only after finish_output.
    std::vector<std::thread::id> writers;
    lumenfleet::Output output;
    lumenfleet::start_output(output, 1, false, [&writers](const OutputItem& /*item*/) {
      writers.push_back(std::this_thread::get_id());
    });
    if (failure_during_the_runs) {
      lumenfleet::emit_event(output, Level::kError, "192.0.2.10: connection timed out");
    }
    lumenfleet::end_runs(output);
    lumenfleet::emit_event(output, Level::kInfo, "1 panel: 0 acknowledged, 1 failed");
    lumenfleet::finish_output(output);
    const std::thread::id self = std::this_thread::get_id();
    if (failure_during_the_runs) {
      // With a failure during the runs, one thread other than the test's writes both items.
      // Without one, the summary is the only item and the test's own thread writes it.
      ASSERT_EQ(writers.size(), 2u);
      EXPECT_NE(writers[0], self);
      EXPECT_EQ(writers[1], writers[0]);
    } else {
      EXPECT_EQ(writers, std::vector<std::thread::id>{self});
    }
  }
}

TEST(SimulatorOutput, ABatchOfLinesGivesWayALineAtATimeAndKeepsItsOrder) {
  const auto reader = std::make_shared<HeldReader>();
  const auto writer = diagnostics::start_writer(
      {.policy = lumenpanel::simulator_output_policy(), .sink = held_sink(reader)});
  diagnostics::emit(*writer, lumenpanel::output_line("taken\n"));
  wait_until_held(*reader);
  // Five quarters of the bound at once: the first line alone gives way.
  std::vector<OutputItem> batch;
  for (const char letter : {'a', 'b', 'c', 'd', 'e'}) {
    batch.push_back(lumenpanel::output_line(line_of(letter, kOneMiB / 4)));
  }
  // The batch is 1310720 bytes, 262144 over the bound, so dropping a brings it down to exactly
  // 1048576. Giving way as a whole, it would have lost all five lines.
  diagnostics::emit_all(*writer, std::move(batch));
  release(*reader);
  diagnostics::finish_writer_by(writer, Clock::now() + std::chrono::seconds(10));
  // The texts are joined before they are compared because the writer may put several lines into
  // one write; how they are grouped is not what is tested.
  std::string written;
  for (const OutputItem& item : reader->written) {
    written += item.text;
  }
  EXPECT_EQ(written, "taken\nlumenpanel: 1 line dropped: standard output was not read in time\n" +
                         line_of('b', kOneMiB / 4) + line_of('c', kOneMiB / 4) +
                         line_of('d', kOneMiB / 4) + line_of('e', kOneMiB / 4));
}

TEST(SimulatorOutput, TheLastLinesWaitForRoomAndTheEndForTheReaderUntilTheirDeadline) {
  const auto reader = std::make_shared<HeldReader>();
  const auto writer = diagnostics::start_writer(
      {.policy = lumenpanel::simulator_output_policy(), .sink = held_sink(reader)});
  diagnostics::emit(*writer, lumenpanel::output_line("taken\n"));
  wait_until_held(*reader);
  // The queue has room for the first: it waits. The second finds none, and is queued once its
  // deadline has passed, the first giving way to it.
  const Clock::time_point soon = Clock::now() + milliseconds(50);
  // Fills the bound exactly, as "taken\n" has already left the queue. The two bytes of the next
  // line then find no room.
  diagnostics::emit_by(*writer, lumenpanel::output_line(line_of('a', kOneMiB)), soon);
  diagnostics::emit_by(*writer, lumenpanel::output_line("b\n"), soon);
  EXPECT_GE(Clock::now(), soon);
  // The end waits for the reader as long as the deadline allows, and then no longer.
  const Clock::time_point until = Clock::now() + milliseconds(50);
  diagnostics::finish_writer_by(writer, until);
  EXPECT_GE(Clock::now(), until);
  // The thread is still held although the end has returned. Only now does it go on to write what
  // is left in the queue.
  release(*reader);
  std::unique_lock hold(reader->lock);
  // There is no finished writer to rely on here, so the test waits for the second write itself and
  // keeps the lock while it compares. The notice and "b\n" arrive as one item.
  reader->changed.wait(hold, [&] { return reader->written.size() == 2; });
  EXPECT_EQ(
      texts_of(reader->written),
      (std::vector<std::string>{
          "taken\n", "lumenpanel: 1 line dropped: standard output was not read in time\nb\n"}));
}

}  // namespace

}  // namespace diagnostics
