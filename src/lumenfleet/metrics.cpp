#include "lumenfleet/metrics.h"

#include "text/format.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace lumenfleet {

namespace {

/// A metric's name and its help, whose text holds neither a backslash nor a line end.
struct Family {
  std::string_view name;
  std::string_view help;
};

constexpr Family kRunTimestamp{"lumenfleet_last_run_timestamp_seconds",
                               "When lumenfleet's last run ended, in seconds since the epoch."};
constexpr Family kRunDuration{"lumenfleet_last_run_duration_seconds",
                              "How long lumenfleet's last run took, in seconds."};
constexpr Family kRunPanels{"lumenfleet_last_run_panels",
                            "The panels of lumenfleet's last run that ended with each outcome."};
constexpr Family kPanelAcknowledged{
    "lumenfleet_panel_acknowledged",
    "1 when the panel acknowledged every frame of lumenfleet's last run, else 0."};
constexpr Family kPanelOutcome{
    "lumenfleet_panel_outcome",
    "1 for the outcome of the panel in lumenfleet's last run, 0 for the others."};
constexpr Family kPanelDuration{"lumenfleet_panel_duration_seconds",
                                "How long the panel took in lumenfleet's last run, in seconds."};

using Out = std::back_insert_iterator<std::string>;

void add_header(Out out, const Family& family) {
  fmt::format_to(out, "# HELP {} {}\n# TYPE {} gauge\n", family.name, family.help, family.name);
}

// Seconds to the microsecond, in decimal digits without the maths library's rounding; a time
// before the epoch reads as 0.
template <typename Duration>
std::string seconds_text(Duration duration) {
  const auto microseconds = static_cast<std::uint64_t>(std::max<std::int64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(duration).count(), 0));
  return fmt::format("{}.{:06}", microseconds / 1'000'000, microseconds % 1'000'000);
}

// `value` between double quotes, its backslashes, double quotes and line feeds escaped.
void add_label_value(Out out, std::string_view value) {
  *out++ = '"';
  for (const char c : value) {
    switch (c) {
      case '\\':
        fmt::format_to(out, "\\\\");
        break;
      case '"':
        fmt::format_to(out, "\\\"");
        break;
      case '\n':
        fmt::format_to(out, "\\n");
        break;
      default:
        *out++ = c;
    }
  }
  *out++ = '"';
}

// The panel's labels, host="..." and address="..." where it resolved, without the braces.
std::string panel_labels(const PanelResult& result) {
  std::string labels = "host=";
  add_label_value(std::back_inserter(labels), result.host);
  if (result.address) {
    labels += ",address=";
    add_label_value(std::back_inserter(labels), net::address_text(*result.address));
  }
  return labels;
}

std::string_view flag(bool value) {
  return value ? "1" : "0";
}

void add_run(Out out, const std::vector<PanelResult>& results, const RunTiming& timing) {
  add_header(out, kRunTimestamp);
  fmt::format_to(out, "{} {}\n", kRunTimestamp.name, seconds_text(timing.ended.time_since_epoch()));
  add_header(out, kRunDuration);
  fmt::format_to(out, "{} {}\n", kRunDuration.name, seconds_text(timing.took));
  add_header(out, kRunPanels);
  for (const std::string_view outcome : kOutcomeNames) {
    std::size_t panels = 0;
    for (const PanelResult& result : results) {
      if (outcome_name(panel_outcome(result).kind) == outcome) {
        ++panels;
      }
    }
    fmt::format_to(out, "{}{{outcome=\"{}\"}} {}\n", kRunPanels.name, outcome, panels);
  }
}

// Each family's lines stand together, as the format requires: one pass over the panels each.
void add_panels(Out out, const std::vector<PanelResult>& results) {
  std::vector<std::string> labels;
  labels.reserve(results.size());
  for (const PanelResult& result : results) {
    labels.push_back(panel_labels(result));
  }
  add_header(out, kPanelAcknowledged);
  for (std::size_t i = 0; i < results.size(); ++i) {
    fmt::format_to(out, "{}{{{}}} {}\n", kPanelAcknowledged.name, labels[i],
                   flag(succeeded(results[i])));
  }
  add_header(out, kPanelOutcome);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::string_view own = outcome_name(panel_outcome(results[i]).kind);
    for (const std::string_view outcome : kOutcomeNames) {
      fmt::format_to(out, "{}{{{},outcome=\"{}\"}} {}\n", kPanelOutcome.name, labels[i], outcome,
                     flag(outcome == own));
    }
  }
  add_header(out, kPanelDuration);
  for (std::size_t i = 0; i < results.size(); ++i) {
    fmt::format_to(out, "{}{{{}}} {}\n", kPanelDuration.name, labels[i],
                   seconds_text(results[i].took));
  }
}

}  // namespace

std::string metrics_text(const std::vector<PanelResult>& results, const RunTiming& timing) {
  std::string text;
  add_run(std::back_inserter(text), results, timing);
  // A run without panels has no panel's metrics, and so none of their help and types.
  if (!results.empty()) {
    add_panels(std::back_inserter(text), results);
  }
  return text;
}

}  // namespace lumenfleet
