// lumenfleet's output, written by the output's own thread: the panels' exchanges run on the
// event loop, and a reader that does not keep up with standard error or standard output holds
// up only that thread, never a panel. Results, failures and the summary always wait their turn;
// debug events are bounded. On a terminal, standard error also shows a line of progress.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "diagnostics/level.h"
#include "diagnostics/output_writer.h"
#include "lumenfleet/report.h"

namespace lumenfleet {

/// How many bytes of debug events may wait for a slow reader; past this they are dropped and
/// counted, while failures and results always wait their turn.
inline constexpr std::size_t kMaxQueuedDebugBytes = std::size_t{8} * 1024 * 1024;
/// How often the progress line is redrawn while nothing else is written.
inline constexpr std::chrono::milliseconds kProgressInterval{200};

/// What gives way when standard error is not read in time: debug events past
/// kMaxQueuedDebugBytes, dropped as they come and counted in a warning.
diagnostics::OutputPolicy fleet_output_policy();

/// The run's counts and the writer of its output. Made by start_output, ended by finish_output.
struct Output {
  /// Guards the counts.
  std::mutex lock;
  RunCounts counts;
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<diagnostics::OutputWriter> writer;

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  /// Finishes the output, also while a panic unwinds.
  ~Output();
};

/// Starts the writer, into `sink`; with `progress`, standard error shows the run's progress as
/// it goes on.
void start_output(Output& output, std::size_t panels, bool progress,
                  diagnostics::OutputSink sink = diagnostics::write_output);

/// Queues a log event. A debug event is dropped, and counted, while too many wait already.
void emit_event(Output& output, diagnostics::Level level, std::string message);

/// Queues a line for standard output.
void emit_line(Output& output, std::string line);

/// Counts a panel as done, and as failed or not started where it was.
void count_panel(Output& output, const PanelResult& result);

/// The counts so far.
RunCounts output_counts(Output& output);

/// The runs are over: what is queued from here waits for finish_output, which writes it itself
/// where nothing was written during the runs.
void end_runs(Output& output);

/// Writes what waits, clears the progress line and ends the writer.
void finish_output(Output& output);

}  // namespace lumenfleet
