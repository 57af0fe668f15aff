/*
 * Builds panel results by hand, with no connection made, and checks how they are reported. Runs
 * are folded into one verdict per panel, which appears in the JSON text and the failure messages.
 * Panels are then folded into counts by add_panel, and the summary and progress texts are read
 * from those counts. The first test compares the JSON as a whole string, so a change in key order
 * or number format fails it too.
 */
#include "lumenfleet/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lumenfleet {

namespace {

using std::chrono::milliseconds;

RunResult run(std::size_t line, net::Outcome outcome, std::size_t sent, std::size_t acknowledged,
              int took = 0) {
  return {line, std::move(outcome), sent, acknowledged, milliseconds(took)};
}

RunResult acknowledged(std::size_t line, std::size_t frames) {
  return run(line, {}, frames, frames, 20);
}

net::Outcome refused() {
  return {net::OutcomeKind::kRefused, diagnostics::Level::kError,
          "display on: panel returned command 0x15 (expected ACK 0x08)"};
}

// The panel's time is fixed at 1500 ms and is not the sum of its runs' times, so the JSON shows
// which of the two it reports.
PanelResult panel(std::vector<RunResult> runs) {
  return {"127.0.0.1:7210", net::PanelAddress{.ip = {127, 0, 0, 1}, .port = 7210}, std::move(runs),
          milliseconds(1500)};
}

TEST(Report, APanelsVerdictIsItsFirstFailedRunAndItsRunsAreEachTheirOwn) {
  const PanelResult result =
      panel({acknowledged(1, 2), run(3, refused(), 1, 0, 7), run(4, net::interruption(1), 1, 1),
             run(9, net::not_started(), 0, 0)});
  EXPECT_EQ(
      result_json(result),
      R"j({"host":"127.0.0.1:7210","lines":[1,3,4,9],"address":"127.0.0.1:7210","status":1,)j"
      R"j("outcome":"refused","message":"display on: panel returned command 0x15 (expected ACK )j"
      R"j(0x08)","sent":4,"acknowledged":3,"seconds":1.5,"runs":[)j"
      R"j({"line":1,"status":0,"outcome":"acknowledged","message":null,"sent":2,)j"
      R"j("acknowledged":2,"seconds":0.02},)j"
      R"j({"line":3,"status":1,"outcome":"refused","message":"display on: panel returned )j"
      R"j(command 0x15 (expected ACK 0x08)","sent":1,"acknowledged":0,"seconds":0.007},)j"
      R"j({"line":4,"status":1,"outcome":"interrupted","message":"interrupted after 1 of its )j"
      R"j(frames","sent":1,"acknowledged":1,"seconds":0.0},)j"
      R"j({"line":9,"status":1,"outcome":"not-started","message":"not started: the run was )j"
      R"j(interrupted","sent":0,"acknowledged":0,"seconds":0.0}]})j");
  EXPECT_EQ(failure_message(result.host, result.runs[1], true),
            "127.0.0.1:7210: line 3: display on: panel returned command 0x15 (expected ACK "
            "0x08)");
  EXPECT_EQ(failure_message(result.host, result.runs[2], false),
            "127.0.0.1:7210: interrupted after 1 of its frames");
  // A host text that cannot be resolved is its line's own fault: a list's line is named too.
  EXPECT_EQ(failure_message("a#b", run(7, net::resolution_failure("a#b:100", "no such name"), 0, 0),
                            false),
            "a#b: line 7: cannot resolve a#b:100: no such name");
}

TEST(Report, APanelCountsAsAcknowledgedOnlyWhenEveryRunWas) {
  struct Case {
    std::vector<RunResult> runs;
    std::size_t failed;
    std::size_t not_started;
    const char* outcome;
  };
  const Case cases[] = {
      {{acknowledged(1, 1), acknowledged(2, 3)}, 0, 0, "acknowledged"},
      {{acknowledged(1, 1), run(2, refused(), 1, 0), acknowledged(3, 1)}, 1, 0, "refused"},
      {{acknowledged(1, 1), run(2, net::interruption(1), 1, 1), run(3, net::not_started(), 0, 0)},
       1,
       0,
       "interrupted"},
      {{acknowledged(1, 1), run(2, net::not_started(), 0, 0)}, 1, 1, "not-started"},
      {{run(1, net::not_started(), 0, 0)}, 1, 1, "not-started"},
  };
  RunCounts counts{.panels = std::size(cases)};
  std::size_t failed = 0;
  std::size_t not_started = 0;
  for (const Case& c : cases) {
    const PanelResult result = panel(c.runs);
    RunCounts one;
    add_panel(one, result);
    EXPECT_EQ(one.done, 1U) << c.outcome;
    EXPECT_EQ(one.failed, c.failed) << c.outcome;
    EXPECT_EQ(one.not_started, c.not_started) << c.outcome;
    EXPECT_EQ(nlohmann::json::parse(result_json(result))["outcome"], c.outcome);
    add_panel(counts, result);
    failed += c.failed;
    not_started += c.not_started;
  }
  EXPECT_EQ(counts.failed, failed);
  // The failed count includes panels not started, and the summary takes them apart: 5 - 4 = 1
  // acknowledged, 4 - 2 = 2 failed, 2 not started. The progress text keeps all 4 as failed.
  EXPECT_EQ(summary_text(counts), "5 panels: 1 acknowledged, 2 failed, 2 not started");
  EXPECT_EQ(progress_text(counts, milliseconds(400)), "5/5 panels done, 4 failed, 0.4 s");
}

}  // namespace

}  // namespace lumenfleet
