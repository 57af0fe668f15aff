#include "lumenfleet/report.h"

#include "text/format.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "text/escape.h"

namespace lumenfleet {

namespace {

using json = nlohmann::ordered_json;

std::string_view outcome_name(const PanelResult& result) {
  switch (result.kind) {
    case PanelResultKind::kInterrupted:
      return "interrupted";
    case PanelResultKind::kNotStarted:
      return "not-started";
    case PanelResultKind::kExchange:
      break;
  }
  switch (result.outcome.kind) {
    case net::OutcomeKind::kAcknowledged:
      return "acknowledged";
    case net::OutcomeKind::kCannotResolve:
      return "cannot-resolve";
    case net::OutcomeKind::kConnectFailed:
      return "connection-failed";
    case net::OutcomeKind::kSendFailed:
      return "send-failed";
    case net::OutcomeKind::kReadFailed:
      return "read-failed";
    case net::OutcomeKind::kNoResponse:
      return "silent";
    case net::OutcomeKind::kInvalidReply:
      return "no-valid-reply";
    case net::OutcomeKind::kRefused:
      return "refused";
    case net::OutcomeKind::kInterrupted:
      return "interrupted";
    case net::OutcomeKind::kNotStarted:
      return "not-started";
  }
  return "";
}

// What the panel's result says, in the words of its event; nothing for a success.
std::string result_words(const PanelResult& result) {
  switch (result.kind) {
    case PanelResultKind::kInterrupted:
      return fmt::format("interrupted after {} of its frames", result.acknowledged);
    case PanelResultKind::kNotStarted:
      return "not started: the run was interrupted";
    case PanelResultKind::kExchange:
      break;
  }
  return result.outcome.message;
}

std::string plural(std::size_t count, std::string_view word) {
  return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

}  // namespace

bool succeeded(const PanelResult& result) {
  return result.kind == PanelResultKind::kExchange &&
         result.outcome.kind == net::OutcomeKind::kAcknowledged;
}

std::string failure_message(const PanelResult& result) {
  // The host text comes from the list or the plan, and lumenctl's words may repeat it.
  return fmt::format("{}: {}", text::escape_controls(result.host),
                     text::escape_controls(result_words(result)));
}

std::string result_json(const PanelResult& result) {
  // To the microsecond, without the maths library's rounding.
  const double seconds =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::microseconds>(result.took).count()) /
      1e6;
  json object = {{"host", result.host}};
  if (!result.lines.empty()) {
    object["lines"] = result.lines;
  }
  object["address"] = result.address ? json(net::address_text(*result.address)) : json(nullptr);
  object["status"] = succeeded(result) ? 0 : 1;
  object["outcome"] = outcome_name(result);
  object["message"] = succeeded(result) ? json(nullptr) : json(result_words(result));
  object["sent"] = result.sent;
  object["acknowledged"] = result.acknowledged;
  object["seconds"] = seconds;
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string summary_text(const RunCounts& counts) {
  const std::size_t acknowledged = counts.done - counts.failed;
  std::string text = fmt::format("{}: {} acknowledged, {} failed", plural(counts.panels, "panel"),
                                 acknowledged, counts.failed - counts.not_started);
  if (counts.not_started > 0) {
    fmt::format_to(std::back_inserter(text), ", {} not started", counts.not_started);
  }
  return text;
}

std::string progress_text(const RunCounts& counts, std::chrono::steady_clock::duration elapsed) {
  return fmt::format("{}/{} done, {} failed, {:.1f} s", counts.done, plural(counts.panels, "panel"),
                     counts.failed, std::chrono::duration<double>(elapsed).count());
}

}  // namespace lumenfleet
