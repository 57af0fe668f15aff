#include "diagnostics/output_writer.h"

#include <utility>

#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace diagnostics {

namespace {

using Clock = std::chrono::steady_clock;

// The writer's loop: a round for whatever was queued, and for the status line when it is due,
// until the end is asked for and nothing waits.
void write_until_finished(OutputWriter& writer) {
  const OutputSettings& settings = writer.settings;
  std::optional<std::size_t> columns;
  std::unique_lock hold(writer.lock);
  for (;;) {
    const auto ready = [&] { return !is_empty(writer.queue) || writer.finishing; };
    if (writer.status.interval.count() > 0) {
      writer.wake.wait_until(hold, writer.status.next_draw, ready);
    } else {
      writer.wake.wait(hold, ready);
    }
    std::vector<OutputItem> taken = take_items(writer.queue, settings.policy);
    const bool finishing = writer.finishing;
    writer.writing = true;
    hold.unlock();

    if (writer.status.interval.count() > 0 && platform::terminal_resized()) {
      columns = platform::stderr_columns();
    }
    const OutputRound round = plan_round(writer.status, std::move(taken), finishing, Clock::now(),
                                         settings.status_text, columns);
    for (const OutputItem& item : round.writes) {
      settings.sink(item);
    }
    writer.status = round.status;

    hold.lock();
    writer.writing = false;
    writer.written.notify_all();
    if (finishing && is_empty(writer.queue)) {
      return;
    }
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
  // The thread holds the writer too: one left held up at the end uses it to the last.
  writer->thread = start_thread([writer] { write_until_finished(*writer); });
  return writer;
}

void emit(OutputWriter& writer, OutputItem item) {
  const std::lock_guard hold(writer.lock);
  queue_item(writer.queue, writer.settings.policy, std::move(item));
  writer.wake.notify_one();
}

void emit_all(OutputWriter& writer, std::vector<OutputItem> items) {
  const std::lock_guard hold(writer.lock);
  for (OutputItem& item : items) {
    queue_item(writer.queue, writer.settings.policy, std::move(item));
  }
  writer.wake.notify_one();
}

void emit_by(OutputWriter& writer, OutputItem item, std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(writer.lock);
  writer.written.wait_until(hold, until,
                            [&] { return has_room(writer.queue, writer.settings.policy, item); });
  queue_item(writer.queue, writer.settings.policy, std::move(item));
  writer.wake.notify_one();
}

void finish_writer(OutputWriter& writer) {
  {
    const std::lock_guard hold(writer.lock);
    writer.finishing = true;
  }
  writer.wake.notify_one();
  if (writer.thread.joinable()) {
    writer.thread.join();
  }
}

void finish_writer_by(const std::shared_ptr<OutputWriter>& writer,
                      std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(writer->lock);
  writer->finishing = true;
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
