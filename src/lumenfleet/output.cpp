#include "lumenfleet/output.h"

#include "text/format.h"

#include <utility>

#include "diagnostics/log.h"
#include "platform/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clears the line a terminal shows the progress on.
constexpr std::string_view kClearLine = "\r\x1b[K";

void write_item(const OutputItem& item) {
  if (item.event) {
    log_event(item.level, "{}", item.text);
  } else {
    write_stdout(item.text);
  }
}

// The writer's loop: everything queued in order, the progress line between.
void write_until_finished(Output& output) {
  std::unique_lock hold(output.lock);
  bool progress_shown = false;
  auto next_progress = Clock::now();
  for (;;) {
    const auto ready = [&] { return !output.queue.empty() || output.finishing; };
    if (output.progress) {
      output.wake.wait_until(hold, next_progress, ready);
    } else {
      output.wake.wait(hold, ready);
    }
    std::deque<OutputItem> items;
    items.swap(output.queue);
    output.queued_debug_bytes = 0;
    const std::size_t dropped = std::exchange(output.dropped_debug, 0);
    const bool finishing = output.finishing;
    const RunCounts counts = output.counts;
    hold.unlock();

    if (progress_shown && (!items.empty() || dropped > 0 || finishing)) {
      write_stderr(kClearLine);
      progress_shown = false;
    }
    for (const OutputItem& item : items) {
      write_item(item);
    }
    if (dropped > 0) {
      log_event(Level::kWarn, "{} debug events dropped: standard error was not read in time",
                dropped);
    }
    if (finishing) {
      return;
    }
    if (output.progress && Clock::now() >= next_progress) {
      write_stderr(
          fmt::format("{}{}", kClearLine, progress_text(counts, Clock::now() - output.started)));
      progress_shown = true;
      next_progress = Clock::now() + kProgressInterval;
    }
    hold.lock();
  }
}

}  // namespace

void start_output(Output& output, std::size_t panels, bool progress) {
  output.counts.panels = panels;
  output.progress = progress;
  output.started = Clock::now();
  output.writer = std::thread([&output] { write_until_finished(output); });
}

void emit_event(Output& output, Level level, std::string message) {
  const std::lock_guard hold(output.lock);
  if (level <= Level::kDebug) {
    if (output.queued_debug_bytes + message.size() > kMaxQueuedDebugBytes) {
      ++output.dropped_debug;
      return;
    }
    output.queued_debug_bytes += message.size();
  }
  output.queue.push_back({true, level, std::move(message)});
  output.wake.notify_one();
}

void emit_line(Output& output, std::string line) {
  const std::lock_guard hold(output.lock);
  output.queue.push_back({false, Level::kInfo, std::move(line)});
  output.wake.notify_one();
}

void count_panel(Output& output, const PanelResult& result) {
  const std::lock_guard hold(output.lock);
  ++output.counts.done;
  if (!succeeded(result)) {
    ++output.counts.failed;
  }
  if (result.kind == PanelResultKind::kNotStarted) {
    ++output.counts.not_started;
  }
}

RunCounts output_counts(Output& output) {
  const std::lock_guard hold(output.lock);
  return output.counts;
}

Output::~Output() {
  finish_output(*this);
}

void finish_output(Output& output) {
  {
    const std::lock_guard hold(output.lock);
    output.finishing = true;
  }
  output.wake.notify_one();
  if (output.writer.joinable()) {
    output.writer.join();
  }
}
