// Standard output written by a thread of its own: the panels and the view run on the event loop,
// and a reader that does not keep up (a pager, a pipe nobody drains) holds up only this thread,
// while the lines wait for it in a bounded queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lumenpanel/line_queue.h"

/// The writer and what waits for it; made by start_line_output.
struct LineOutput {
  /// Guards everything below but the thread.
  std::mutex lock;
  /// Told of a line queued and of the end.
  std::condition_variable wake;
  /// Told whenever the writer has written all it took.
  std::condition_variable written;
  /// The lines waiting.
  LineQueue queue;
  /// The writer holds lines it took and has not finished writing.
  bool writing = false;
  /// The end has been asked for: the writer ends once nothing waits.
  bool finishing = false;
  /// The thread that writes.
  std::thread writer;
};

/// Starts the writer thread.
std::shared_ptr<LineOutput> start_line_output();

/// Queues a line, which ends in a newline, for standard output.
void emit_line(LineOutput& output, std::string line);

/// Queues a text of lines once the queue has room for it, or `until` has passed, as the last
/// lines of a run are queued: none of them gives way to the next while they are read.
void emit_line_by(LineOutput& output, std::string line,
                  std::chrono::steady_clock::time_point until);

/// Waits until every queued line is written, or `until` has passed while standard output is not
/// read; a writer still held up is left to end with the process.
void finish_line_output(const std::shared_ptr<LineOutput>& output,
                        std::chrono::steady_clock::time_point until);
