#include "lumenpanel/line_output.h"

#include "platform/process.h"

namespace {

// The writer's loop: everything queued, written in turn, until the end is asked for and
// nothing waits.
void write_until_finished(LineOutput& output) {
  std::unique_lock hold(output.lock);
  for (;;) {
    output.wake.wait(hold, [&] {
      return !output.queue.lines.empty() || output.finishing || output.queue.dropped > 0;
    });
    if (output.queue.lines.empty() && output.queue.dropped == 0) {
      return;  // finishing, with nothing left
    }
    const std::string text = take_lines(output.queue);
    output.writing = true;
    hold.unlock();
    write_stdout(text);
    hold.lock();
    output.writing = false;
    output.written.notify_all();
  }
}

bool all_written(const LineOutput& output) {
  return output.queue.lines.empty() && output.queue.dropped == 0 && !output.writing;
}

}  // namespace

std::shared_ptr<LineOutput> start_line_output() {
  auto output = std::make_shared<LineOutput>();
  // The thread holds the output too: one left held up at the end uses it to the last.
  output->writer = std::thread([output] { write_until_finished(*output); });
  return output;
}

void emit_line(LineOutput& output, std::string line) {
  const std::lock_guard hold(output.lock);
  queue_line(output.queue, std::move(line));
  output.wake.notify_one();
}

void emit_line_by(LineOutput& output, std::string line,
                  std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(output.lock);
  output.written.wait_until(hold, until,
                            [&] { return output.queue.bytes + line.size() <= kMaxWaitingBytes; });
  queue_line(output.queue, std::move(line));
  output.wake.notify_one();
}

void finish_line_output(const std::shared_ptr<LineOutput>& output,
                        std::chrono::steady_clock::time_point until) {
  std::unique_lock hold(output->lock);
  output->finishing = true;
  output->wake.notify_one();
  const bool done = output->written.wait_until(hold, until, [&] { return all_written(*output); });
  hold.unlock();
  if (done) {
    output->writer.join();
  } else {
    output->writer.detach();
  }
}
