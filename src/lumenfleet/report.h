// What lumenfleet says of a run: each panel's result as JSON, the summary and the progress line.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "link/address.h"
#include "link/exchange_rules.h"

namespace lumenfleet {

/// What became of a panel: an outcome of lumenctl's exchange, or of the run around it.
enum class PanelResultKind {
  kExchange,     ///< the exchange ended with its outcome (acknowledged or not)
  kInterrupted,  ///< the run was interrupted between two of the panel's frames
  kNotStarted,   ///< the run was interrupted before the panel was contacted
};

/// One panel's result, once it is done.
struct PanelResult {
  std::string host;
  /// The plan's lines for the panel, in order; none for a list.
  std::vector<std::size_t> lines;
  /// The address its host text resolved to, if it did.
  std::optional<net::PanelAddress> address;
  PanelResultKind kind = PanelResultKind::kExchange;
  /// For kExchange, the outcome of its last step.
  net::Outcome outcome;
  std::size_t sent = 0;
  std::size_t acknowledged = 0;
  std::chrono::steady_clock::duration took{};
};

/// True when every frame the panel was given was acknowledged.
bool succeeded(const PanelResult& result);

/// The message of the event that reports a failed panel: its host text, then what lumenctl
/// would have said, their control characters escaped.
std::string failure_message(const PanelResult& result);

/// The panel's result as one line of JSON: {"host", "lines" (plans only), "address", "status",
/// "outcome", "message", "sent", "acknowledged", "seconds"}.
std::string result_json(const PanelResult& result);

/// The counts of a run, for its summary and its progress.
struct RunCounts {
  std::size_t panels = 0;
  std::size_t done = 0;
  std::size_t failed = 0;
  std::size_t not_started = 0;
};

/// "1000 panels: 998 acknowledged, 2 failed", with those not started after an interrupt.
std::string summary_text(const RunCounts& counts);

/// "17/1000 panels done, 2 failed, 0.4 s": the line that a terminal shows while the run goes on.
std::string progress_text(const RunCounts& counts, std::chrono::steady_clock::duration elapsed);

}  // namespace lumenfleet
