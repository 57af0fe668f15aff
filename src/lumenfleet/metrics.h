// A run's outcome as metrics for Prometheus, in its text exposition format, as node_exporter's
// textfile collector reads them from a file that each run replaces: gauges of the last run
// alone, without timestamps, which the collector refuses.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "lumenfleet/report.h"

namespace lumenfleet {

/// When the run ended, and how long it took.
struct RunTiming {
  std::chrono::system_clock::time_point ended;
  std::chrono::steady_clock::duration took{};
};

/// The run's metrics: lumenfleet_last_run_timestamp_seconds, lumenfleet_last_run_duration_seconds
/// and lumenfleet_last_run_panels{outcome} for every outcome; then for each panel, labelled
/// `host` and, where it resolved, `address`, lumenfleet_panel_acknowledged,
/// lumenfleet_panel_outcome{outcome} (1 for its own, 0 for every other) and
/// lumenfleet_panel_duration_seconds.
std::string metrics_text(const std::vector<PanelResult>& results, const RunTiming& timing);

}  // namespace lumenfleet
