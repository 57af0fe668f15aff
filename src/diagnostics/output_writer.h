// Output written by a thread of its own, for the programs whose work runs on an event loop
// (lumenfleet's panels, the simulator's panels and view): a reader that does not keep up with
// standard output or standard error (a pager, a pipe nobody drains) holds up only this thread,
// while the items wait for it in a queue that its policy bounds. On a terminal, standard error
// may also show a status line between the items, which the thread keeps drawn afresh. The thread
// starts with the first item (with the writer, for a status line), so that a run that writes
// nothing until its end, when nothing is left to hold up, starts none.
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
struct OutputWriter : std::enable_shared_from_this<OutputWriter> {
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
  /// Items queued from here on start no thread: finish_writer writes them.
  bool held_for_the_end = false;
  /// Set at the start, then read by the thread alone.
  OutputSettings settings;
  /// Kept by the thread alone.
  StatusLine status;
  std::thread thread;
};

/// Makes the writer; with a status text, its thread starts now, and the terminal's resizes are
/// watched too.
std::shared_ptr<OutputWriter> start_writer(OutputSettings settings);

/// Queues an item as the policy says, starting the writer's thread if it has none yet.
void emit(OutputWriter& writer, OutputItem item);

/// Queues items in order, each as emit does, and wakes the writer once for them all.
void emit_all(OutputWriter& writer, std::vector<OutputItem> items);

/// Nothing is left for a slow reader to hold up: the items queued from here start no thread,
/// and where none has started, finish_writer writes them on its caller's thread.
void hold_for_the_end(OutputWriter& writer);

/// Queues an item once the queue has room for it with nothing giving way, or once `until` has
/// passed, as the last items of a run are queued: none of them gives way to the next while they
/// are read.
void emit_by(OutputWriter& writer, OutputItem item, std::chrono::steady_clock::time_point until);

/// Writes everything queued, clears the status line and ends the thread, however long a reader
/// takes; without a thread, writes them itself.
void finish_writer(OutputWriter& writer);

/// Waits until everything queued is written, or `until` has passed while a reader does not
/// read; a writer still held up then is left to end with the process.
void finish_writer_by(const std::shared_ptr<OutputWriter>& writer,
                      std::chrono::steady_clock::time_point until);

}  // namespace diagnostics
