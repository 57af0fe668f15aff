// lumenfleet's output, written by a thread of its own: the panels' exchanges run on the event
// loop, and a reader that does not keep up with standard error or standard output (a pager, a
// pipe nobody drains) holds up only this thread, never a panel. On a terminal, standard error
// also shows a line of progress that the thread redraws in place.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "diagnostics/level.h"
#include "lumenfleet/report.h"

/// How many bytes of debug events may wait for a slow reader; past this they are dropped and
/// counted, while failures and results always wait their turn.
inline constexpr std::size_t kMaxQueuedDebugBytes = std::size_t{8} * 1024 * 1024;
/// How often the progress line is redrawn while nothing else is written.
inline constexpr std::chrono::milliseconds kProgressInterval{200};

/// One thing to write: a log event, or a line of standard output.
struct OutputItem {
  bool event = true;
  Level level = Level::kInfo;
  std::string text;
};

/// The output thread and what waits for it. Made by start_output, ended by finish_output.
struct Output {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<OutputItem> queue;
  std::size_t queued_debug_bytes = 0;
  std::size_t dropped_debug = 0;
  RunCounts counts;
  bool finishing = false;
  bool progress = false;
  std::chrono::steady_clock::time_point started;
  std::thread writer;

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// Finishes the output, also while a panic unwinds.
  ~Output();
};

/// Starts the thread; with `progress`, standard error shows the run's progress as it goes on.
void start_output(Output& output, std::size_t panels, bool progress);

/// Queues a log event. A debug event is dropped, and counted, while too many wait already.
void emit_event(Output& output, Level level, std::string message);

/// Queues a line for standard output.
void emit_line(Output& output, std::string line);

/// Counts a panel as done, and as failed or not started where it was.
void count_panel(Output& output, const PanelResult& result);

/// The counts so far.
RunCounts output_counts(Output& output);

/// Writes what waits, clears the progress line and ends the thread.
void finish_output(Output& output);
