/*
 * Turns finished runs into text: a JSON line per panel, failure messages, a summary and a progress
 * line. A panel takes its verdict from its first failed run, and both the JSON and the counts rest
 * on that choice. The functions return strings and write nothing themselves. Counts build up in
 * the caller's RunCounts, where add_panel must be given each panel once, since it cannot tell a
 * repeat.
 */
#include "lumenfleet/report.h"

#include "text/format.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "text/escape.h"

namespace lumenfleet {

namespace {

using json = nlohmann::ordered_json;

// To the microsecond, without the maths library's rounding.
double seconds(std::chrono::steady_clock::duration took) {
  // The cast drops what is below a microsecond: 1,234,567,890 ns gives 1,234,567 µs, so 1.234567.
  return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()) /
         1e6;
}

// The verdict's keys: "status" as lumenctl would end, "outcome", and "message" (null for an
// acknowledgement).
void add_verdict(json& object, const net::Outcome& outcome) {
  const bool acknowledged = outcome.kind == net::OutcomeKind::kAcknowledged;
  object["status"] = acknowledged ? 0 : 1;
  object["outcome"] = outcome_name(outcome.kind);
  object["message"] = acknowledged ? json(nullptr) : json(outcome.message);
}

json run_json(const RunResult& run) {
  json object = {{"line", run.line}};
  add_verdict(object, run.outcome);
  object["sent"] = run.sent;
  object["acknowledged"] = run.acknowledged;
  object["seconds"] = seconds(run.took);
  return object;
}

std::string plural(std::size_t count, std::string_view word) {
  return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

}  // namespace

// Catches a kind added or removed before kNotStarted without its word, but not a changed order,
// which would silently give wrong words.
static_assert(static_cast<std::size_t>(net::OutcomeKind::kNotStarted) + 1 == kOutcomeNames.size());

std::string_view outcome_name(net::OutcomeKind kind) {
  return kOutcomeNames[static_cast<std::size_t>(kind)];
}

bool succeeded(const RunResult& run) {
  return run.outcome.kind == net::OutcomeKind::kAcknowledged;
}

// A panel without runs counts as succeeded.
bool succeeded(const PanelResult& panel) {
  return std::all_of(panel.runs.begin(), panel.runs.end(),
                     [](const RunResult& run) { return succeeded(run); });
}

// The reference points into the panel's runs when one failed, so it must not outlive them; the
// acknowledgement is static for the same reason.
const net::Outcome& panel_outcome(const PanelResult& panel) {
  static const net::Outcome acknowledged;
  const auto failed = std::find_if(panel.runs.begin(), panel.runs.end(),
                                   [](const RunResult& run) { return !succeeded(run); });
  return failed == panel.runs.end() ? acknowledged : failed->outcome;
}

std::string failure_message(std::string_view host, const RunResult& run, bool with_line) {
  // The host text comes from the list or the plan, and lumenctl's words may repeat it.
  const std::string words = text::escape_controls(run.outcome.message);
  if (with_line || run.outcome.kind == net::OutcomeKind::kCannotResolve) {
    return fmt::format("{}: line {}: {}", text::escape_controls(host), run.line, words);
  }
  return fmt::format("{}: {}", text::escape_controls(host), words);
}

std::string result_json(const PanelResult& panel) {
  json lines = json::array();
  json runs = json::array();
  std::size_t sent = 0;
  std::size_t acknowledged = 0;
  for (const RunResult& run : panel.runs) {
    lines.push_back(run.line);
    runs.push_back(run_json(run));
    sent += run.sent;
    acknowledged += run.acknowledged;
  }
  json object = {{"host", panel.host}, {"lines", std::move(lines)}};
  object["address"] = panel.address ? json(net::address_text(*panel.address)) : json(nullptr);
  add_verdict(object, panel_outcome(panel));
  object["sent"] = sent;
  object["acknowledged"] = acknowledged;
  object["seconds"] = seconds(panel.took);
  object["runs"] = std::move(runs);
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw. Line breaks within texts are escaped, so the result stays one line.
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

void add_panel(RunCounts& counts, const PanelResult& panel) {
  ++counts.done;
  if (!succeeded(panel)) {
    ++counts.failed;
  }
  // A panel whose first failure was a refusal stays out of this count, even if its later runs
  // never started.
  if (panel_outcome(panel).kind == net::OutcomeKind::kNotStarted) {
    ++counts.not_started;
  }
}

std::string summary_text(const RunCounts& counts) {
  const std::size_t acknowledged = counts.done - counts.failed;
  // Not-started panels are within `failed`, so they are taken out here: 10 done, 5 failed, 3 not
  // started reads "5 acknowledged, 2 failed, 3 not started".
  std::string text = fmt::format("{}: {} acknowledged, {} failed", plural(counts.panels, "panel"),
                                 acknowledged, counts.failed - counts.not_started);
  if (counts.not_started > 0) {
    fmt::format_to(std::back_inserter(text), ", {} not started", counts.not_started);
  }
  return text;
}

// Here, unlike in the summary, the failed include those not started.
std::string progress_text(const RunCounts& counts, std::chrono::steady_clock::duration elapsed) {
  return fmt::format("{}/{} done, {} failed, {:.1f} s", counts.done, plural(counts.panels, "panel"),
                     counts.failed, std::chrono::duration<double>(elapsed).count());
}

}  // namespace lumenfleet
