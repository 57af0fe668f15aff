#include "diagnostics/output_writer.h"

#include <system_error>
#include <utility>

#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace diagnostics {

namespace {

using Clock = std::chrono::steady_clock;

// One round: the items taken, and the status line when it is due.
void write_round(OutputWriter& writer, std::vector<OutputItem> taken, bool finishing,
                 const std::optional<std::size_t>& columns) {
  const OutputRound round = plan_round(writer.status, std::move(taken), finishing, Clock::now(),
                                       writer.settings.status_text, columns);
  for (const OutputItem& item : round.writes) {
    writer.settings.sink(item);
  }
  writer.status = round.status;
}

// The writer's loop: a round for whatever was queued, and for the status line when it is due,
// until the end is asked for and nothing waits.
void write_until_finished(OutputWriter& writer) {
  std::optional<std::size_t> columns;
  std::unique_lock hold(writer.lock);
  for (;;) {
    const auto ready = [&] { return !is_empty(writer.queue) || writer.finishing; };
    if (writer.status.interval.count() > 0) {
      writer.wake.wait_until(hold, writer.status.next_draw, ready);
    } else {
      writer.wake.wait(hold, ready);
    }
    std::vector<OutputItem> taken = take_items(writer.queue, writer.settings.policy);
    const bool finishing = writer.finishing;
    writer.writing = true;
    hold.unlock();

    if (writer.status.interval.count() > 0 && platform::terminal_resized()) {
      columns = platform::stderr_columns();
    }
    write_round(writer, std::move(taken), finishing, columns);

    hold.lock();
    writer.writing = false;
    writer.written.notify_all();
    if (finishing && is_empty(writer.queue)) {
      return;
    }
  }
}

// Starts the thread, which holds the writer too: one left held up at the end uses it to the last.
// Where no thread can start, the items wait for the end, which writes them itself.
bool start_writing(OutputWriter& writer) {
  try {
    writer.thread =
        start_thread([kept = writer.shared_from_this()] { write_until_finished(*kept); });
    return true;
  } catch (const std::system_error&) {
    writer.held_for_the_end = true;
    return false;
  }
}

// Writes what waits on the caller's thread, at the end.
void write_at_the_end(OutputWriter& writer, std::unique_lock<std::mutex>& hold) {
  std::vector<OutputItem> taken = take_items(writer.queue, writer.settings.policy);
  hold.unlock();
  write_round(writer, std::move(taken), true, std::nullopt);
}

// Starts the thread for an item just queued, unless there is one or the end holds the items.
void start_thread_for_items(OutputWriter& writer) {
  if (!writer.thread.joinable() && !writer.held_for_the_end) {
    start_writing(writer);
  }
}

bool all_written(const OutputWriter& writer) {
  return is_empty(writer.queue) && !writer.writing;
}

}  // namespace

void write_output(const OutputItem& item) {
  switch (item.destination) {
    case Destination::kStdout:
      platform::write_stdout(item.text);
      return;
    case Destination::kStderr:
      platform::write_stderr(item.text);
      return;
    case Destination::kEvent:
      log_event(item.level, "{}", item.text);
      return;
  }
}

std::shared_ptr<OutputWriter> start_writer(OutputSettings settings) {
  auto writer = std::make_shared<OutputWriter>();
  if (settings.status_text) {
    writer->status.interval = settings.status_interval;
    platform::watch_terminal_resizes();
  }
  writer->settings = std::move(settings);
  if (writer->status.interval.count() > 0) {
    start_writing(*writer);
  }
  return writer;
}

void emit(OutputWriter& writer, OutputItem item) {
  const std::lock_guard hold(writer.lock);
  queue_item(writer.queue, writer.settings.policy, std::move(item));
  start_thread_for_items(writer);
  writer.wake.notify_one();
}

void emit_all(OutputWriter& writer, std::vector<OutputItem> items) {
  const std::lock_guard hold(writer.lock);
  for (OutputItem& item : items) {
    queue_item(writer.queue, writer.settings.policy, std::move(item));
  }
  start_thread_for_items(writer);
  writer.wake.notify_one();
}

void hold_for_the_end(OutputWriter& writer) {
  const std::lock_guard hold(writer.lock);
  writer.held_for_the_end = true;
}

void emit_by(OutputWriter& writer, OutputItem item, std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(writer.lock);
  // Room is made only by the thread, which must be there to make it.
  if (!writer.thread.joinable()) {
    start_writing(writer);
  }
  writer.written.wait_until(hold, until,
                            [&] { return has_room(writer.queue, writer.settings.policy, item); });
  queue_item(writer.queue, writer.settings.policy, std::move(item));
  writer.wake.notify_one();
}

void finish_writer(OutputWriter& writer) {
  std::unique_lock hold(writer.lock);
  writer.finishing = true;
  if (!writer.thread.joinable()) {
    // No thread ever started: this one writes what waits.
    write_at_the_end(writer, hold);
    return;
  }
  hold.unlock();
  writer.wake.notify_one();
  writer.thread.join();
}

void finish_writer_by(const std::shared_ptr<OutputWriter>& writer,
                      std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(writer->lock);
  writer->finishing = true;
  // What waits is written by a thread, which may be left held up at `until`.
  if (!writer->thread.joinable() && !start_writing(*writer)) {
    write_at_the_end(*writer, hold);
    return;
  }
  writer->wake.notify_one();
  const bool done = writer->written.wait_until(hold, until, [&] { return all_written(*writer); });
  hold.unlock();
  if (done) {
    writer->thread.join();
  } else {
    writer->thread.detach();
  }
}

}  // namespace diagnostics
