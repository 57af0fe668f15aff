// Output written by a thread of its own, for the programs whose work runs on an event loop
// (lumenfleet's panels, the simulator's panels and view): a reader that does not keep up with
// standard output or standard error (a pager, a pipe nobody drains) holds up only this thread,
// while the items wait for it in a queue that its policy bounds. On a terminal, standard error
// may also show a status line between the items, which the thread keeps drawn afresh.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/output_queue.h"
#include "diagnostics/output_round.h"

namespace diagnostics {

/// Writes one item where it goes.
using OutputSink = std::function<void(const OutputItem& item)>;

/// The standard streams and the log: standard output, standard error, or a log event.
void write_output(const OutputItem& item);

/// What a writer is started with.
struct OutputSettings {
  OutputPolicy policy;
  /// The status line's text; with none, no status line is shown.
  std::function<std::string()> status_text;
  /// How often the status line is drawn afresh.
  std::chrono::milliseconds status_interval{};
  /// Where the items go.
  OutputSink sink = write_output;
};

/// The writer and what waits for it; made by start_writer.
struct OutputWriter {
  /// Guards everything below but the settings, the status line and the thread.
  std::mutex lock;
  /// Told of an item queued and of the end.
  std::condition_variable wake;
  /// Told whenever the writer has written all it took.
  std::condition_variable written;
  OutputQueue queue;
  /// The writer holds items it took and has not finished writing.
  bool writing = false;
  /// The end has been asked for: the writer ends once nothing waits.
  bool finishing = false;
  /// Set at the start, then read by the thread alone.
  OutputSettings settings;
  /// Kept by the thread alone.
  StatusLine status;
  std::thread thread;
};

/// Starts the writer's thread; with a status text, the terminal's resizes are watched too.
std::shared_ptr<OutputWriter> start_writer(OutputSettings settings);

/// Queues an item as the policy says.
void emit(OutputWriter& writer, OutputItem item);

/// Queues items in order, each as emit does, and wakes the writer once for them all.
void emit_all(OutputWriter& writer, std::vector<OutputItem> items);

/// Queues an item once the queue has room for it with nothing giving way, or once `until` has
/// passed, as the last items of a run are queued: none of them gives way to the next while they
/// are read.
void emit_by(OutputWriter& writer, OutputItem item, std::chrono::steady_clock::time_point until);

/// Writes everything queued, clears the status line and ends the thread, however long a reader
/// takes.
void finish_writer(OutputWriter& writer);

/// Waits until everything queued is written, or `until` has passed while a reader does not
/// read; a writer still held up then is left to end with the process.
void finish_writer_by(const std::shared_ptr<OutputWriter>& writer,
                      std::chrono::steady_clock::time_point until);

}  // namespace diagnostics
