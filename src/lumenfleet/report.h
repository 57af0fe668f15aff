// What lumenfleet says of a run: each panel's result as JSON, each failed run's event, the
// summary and the progress line.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/address.h"
#include "link/exchange_rules.h"

namespace lumenfleet {

/// One run's result: a line of the plan or list, and what became of it.
struct RunResult {
  /// Its line in the plan or list.
  std::size_t line = 0;
  /// Its outcome: of lumenctl's exchange, or interrupted, or not started.
  net::Outcome outcome;
  /// The frames sent, and those acknowledged.
  std::size_t sent = 0;
  std::size_t acknowledged = 0;
  /// From its start (its lookup's, for the runs of a lookup that failed) to its end.
  std::chrono::steady_clock::duration took{};
};

/// One panel's result, once all its runs are done.
struct PanelResult {
  /// The host text it is reported under: the first of its spellings in the plan.
  std::string host;
  /// The address that text names, once known.
  std::optional<net::PanelAddress> address;
  /// Its runs, in plan order.
  std::vector<RunResult> runs;
  /// From its first run's start, or its lookup's, to its last run's end.
  std::chrono::steady_clock::duration took{};
};

/// The words that name the outcomes in --json and in the metrics, in the order of OutcomeKind.
inline constexpr std::array<std::string_view, 10> kOutcomeNames = {
    "acknowledged", "cannot-resolve", "connection-failed", "send-failed", "read-failed",
    "silent",       "no-valid-reply", "refused",           "interrupted", "not-started"};

/// The word of an outcome, one of kOutcomeNames.
std::string_view outcome_name(net::OutcomeKind kind);

/// True when the run's every frame was acknowledged.
bool succeeded(const RunResult& run);

/// True when every run of the panel succeeded.
bool succeeded(const PanelResult& panel);

/// The panel's verdict: the outcome of its first run that failed, or the acknowledgement.
const net::Outcome& panel_outcome(const PanelResult& panel);

/// The message of the event that reports a failed run: its host text, its line when `with_line`
/// (a plan's) or when the host text cannot be resolved (the line's own fault, a list's too), then
/// what lumenctl would have said, their control characters escaped.
std::string failure_message(std::string_view host, const RunResult& run, bool with_line);

/// The panel's result as one line of JSON: {"host", "lines", "address", "status", "outcome",
/// "message", "sent", "acknowledged", "seconds", "runs"}, each run as {"line", "status",
/// "outcome", "message", "sent", "acknowledged", "seconds"}.
std::string result_json(const PanelResult& panel);

/// The counts of a run, for its summary and its progress.
struct RunCounts {
  std::size_t panels = 0;
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t not_started = 0;
};

/// Counts a panel as done: as failed when a run failed, and as not started as well when its
/// verdict is a run that was not.
void add_panel(RunCounts& counts, const PanelResult& panel);

/// "1000 panels: 998 acknowledged, 2 failed", with those not started after an interrupt.
std::string summary_text(const RunCounts& counts);

/// "17/1000 panels done, 2 failed, 0.4 s": the line that a terminal shows while the run goes on.
std::string progress_text(const RunCounts& counts, std::chrono::steady_clock::duration elapsed);

}  // namespace lumenfleet
