/*
 * Passes a run's events, result lines and progress to one writer, and keeps the panel counts that
 * the progress line shows. start_output has to come first, because emit_event, emit_line and
 * end_runs dereference the writer without a check.
 */
#include "lumenfleet/output.h"

#include "text/format.h"

#include <utility>

namespace lumenfleet {

namespace {

diagnostics::OutputItem dropped_debug_note(std::size_t dropped) {
  return {diagnostics::Destination::kEvent, diagnostics::Level::kWarn,
          fmt::format("{} debug event{} dropped: standard error was not read in time", dropped,
                      dropped == 1 ? "" : "s")};
}

}  // namespace

diagnostics::OutputPolicy fleet_output_policy() {
  return {diagnostics::GiveWay::kNewDebugEvents, kMaxQueuedDebugBytes, dropped_debug_note};
}

void start_output(Output& output, std::size_t panels, bool progress, diagnostics::OutputSink sink) {
  // The counts and the start time are set before start_writer, without the lock, because the
  // progress callback reads both.
  output.counts.panels = panels;
  output.started = std::chrono::steady_clock::now();
  diagnostics::OutputSettings settings{
      fleet_output_policy(), {}, kProgressInterval, std::move(sink)};
  if (progress) {
    settings.status_text = [&output] {
      return progress_text(output_counts(output),
                           std::chrono::steady_clock::now() - output.started);
    };
  }
  output.writer = diagnostics::start_writer(std::move(settings));
}

void emit_event(Output& output, diagnostics::Level level, std::string message) {
  diagnostics::emit(*output.writer, {diagnostics::Destination::kEvent, level, std::move(message)});
}

void emit_line(Output& output, std::string line) {
  diagnostics::emit(*output.writer, {diagnostics::Destination::kStdout, diagnostics::Level::kInfo,
                                     std::move(line)});
}

void count_panel(Output& output, const PanelResult& result) {
  const std::lock_guard hold(output.lock);
  add_panel(output.counts, result);
}

RunCounts output_counts(Output& output) {
  const std::lock_guard hold(output.lock);
  // Returns a copy made under the lock, so progress_text works on it without holding up
  // count_panel.
  return output.counts;
}

void end_runs(Output& output) {
  diagnostics::hold_for_the_end(*output.writer);
}

Output::~Output() {
  finish_output(*this);
}

void finish_output(Output& output) {
  // Null when start_output never ran. The pointer stays set afterwards, so the destructor calls
  // finish_writer again after an explicit finish_output.
  if (output.writer) {
    diagnostics::finish_writer(*output.writer);
  }
}

}  // namespace lumenfleet
