/*
 * Checks the metrics text that metrics_text builds from a list of panel results and the timing of
 * the run. The helpers make panels with fixed addresses, outcomes and durations, so the expected
 * text can be written out in full. The first test compares the whole text for three panels; the
 * other two count lines and search for parts, for an empty list and for hosts with awkward
 * characters. All of them share kTiming, which fixes the timestamp and duration samples.
 */
#include "lumenfleet/metrics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using lumenfleet::PanelResult;
using lumenfleet::RunResult;
using net::OutcomeKind;
using net::PanelAddress;
using std::chrono::microseconds;

// A run that ended at 1700000000.000042 after 1.5 s.
const lumenfleet::RunTiming kTiming{
    std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000) + microseconds(42)),
    std::chrono::milliseconds(1500)};

// Sets the kind alone; the rest of the outcome keeps its defaults, as the tests here only look at
// how the kind is counted and labelled.
RunResult run_of(OutcomeKind kind) {
  RunResult run;
  run.outcome.kind = kind;
  return run;
}

// The address is the same whatever the host says, so a test that needs another one, as the IPv6
// panel does, must overwrite it.
PanelResult acknowledged(std::string host) {
  PanelResult result;
  result.host = std::move(host);
  result.address = PanelAddress{.ip = {192, 0, 2, 10}, .port = 100};
  result.runs = {run_of(OutcomeKind::kAcknowledged)};
  // Seven significant digits show that the microseconds survive the change to seconds: the sample
  // reads 1.234567.
  result.took = microseconds(1'234'567);
  return result;
}

// No address is set here, and the expected samples accordingly carry a host label with no address
// label after it.
PanelResult unresolved(std::string host) {
  PanelResult result;
  result.host = std::move(host);
  result.runs = {RunResult{.outcome = net::resolution_failure(result.host, "invalid port value")}};
  // Such a short time tests the zero padding of the fraction: 7 microseconds must read 0.000007,
  // not 0.7 or an exponent form.
  result.took = microseconds(7);
  return result;
}

TEST(Metrics, EveryMetricIsAGaugeOfTheLastRunWithEveryOutcomeListed) {
  // Starts with the one acknowledged run that the helper gives; the runs added below make the
  // panel's result a mixed one.
  PanelResult interrupted = acknowledged("[2001:db8::1]:2101");
  interrupted.address =
      PanelAddress{.ipv6 = true,
                   .ip = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
                   .port = 2101};
  // Its verdict is its first run that failed.
  interrupted.runs.push_back(run_of(OutcomeKind::kInterrupted));
  // A later failure must not replace the earlier one: the expected text counts this panel under
  // interrupted and leaves not-started at 0.
  interrupted.runs.push_back(run_of(OutcomeKind::kNotStarted));
  // One microsecond short of a second: with fewer than six decimals this would round up to 1.
  interrupted.took = microseconds(999'999);
  // The text is compared whole, so the order counts too: within each metric the panels follow the
  // input list, and for each panel the outcomes follow one fixed order, those at 0 included. The
  // host label repeats the text as given, while the address label is formatted from the parsed
  // address, with brackets around IPv6.
  EXPECT_EQ(
      lumenfleet::metrics_text({acknowledged("192.0.2.10"), unresolved("panel:"), interrupted},
                               kTiming),
      R"(# HELP lumenfleet_last_run_timestamp_seconds When lumenfleet's last run ended, in seconds since the epoch.
# TYPE lumenfleet_last_run_timestamp_seconds gauge
lumenfleet_last_run_timestamp_seconds 1700000000.000042
# HELP lumenfleet_last_run_duration_seconds How long lumenfleet's last run took, in seconds.
# TYPE lumenfleet_last_run_duration_seconds gauge
lumenfleet_last_run_duration_seconds 1.500000
# HELP lumenfleet_last_run_panels The panels of lumenfleet's last run that ended with each outcome.
# TYPE lumenfleet_last_run_panels gauge
lumenfleet_last_run_panels{outcome="acknowledged"} 1
lumenfleet_last_run_panels{outcome="cannot-resolve"} 1
lumenfleet_last_run_panels{outcome="connection-failed"} 0
lumenfleet_last_run_panels{outcome="send-failed"} 0
lumenfleet_last_run_panels{outcome="read-failed"} 0
lumenfleet_last_run_panels{outcome="silent"} 0
lumenfleet_last_run_panels{outcome="no-valid-reply"} 0
lumenfleet_last_run_panels{outcome="refused"} 0
lumenfleet_last_run_panels{outcome="interrupted"} 1
lumenfleet_last_run_panels{outcome="not-started"} 0
# HELP lumenfleet_panel_acknowledged 1 when the panel acknowledged every frame of lumenfleet's last run, else 0.
# TYPE lumenfleet_panel_acknowledged gauge
lumenfleet_panel_acknowledged{host="192.0.2.10",address="192.0.2.10:100"} 1
lumenfleet_panel_acknowledged{host="panel:"} 0
lumenfleet_panel_acknowledged{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101"} 0
# HELP lumenfleet_panel_outcome 1 for the outcome of the panel in lumenfleet's last run, 0 for the others.
# TYPE lumenfleet_panel_outcome gauge
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="acknowledged"} 1
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="cannot-resolve"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="connection-failed"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="send-failed"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="read-failed"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="silent"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="no-valid-reply"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="refused"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="interrupted"} 0
lumenfleet_panel_outcome{host="192.0.2.10",address="192.0.2.10:100",outcome="not-started"} 0
lumenfleet_panel_outcome{host="panel:",outcome="acknowledged"} 0
lumenfleet_panel_outcome{host="panel:",outcome="cannot-resolve"} 1
lumenfleet_panel_outcome{host="panel:",outcome="connection-failed"} 0
lumenfleet_panel_outcome{host="panel:",outcome="send-failed"} 0
lumenfleet_panel_outcome{host="panel:",outcome="read-failed"} 0
lumenfleet_panel_outcome{host="panel:",outcome="silent"} 0
lumenfleet_panel_outcome{host="panel:",outcome="no-valid-reply"} 0
lumenfleet_panel_outcome{host="panel:",outcome="refused"} 0
lumenfleet_panel_outcome{host="panel:",outcome="interrupted"} 0
lumenfleet_panel_outcome{host="panel:",outcome="not-started"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="acknowledged"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="cannot-resolve"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="connection-failed"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="send-failed"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="read-failed"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="silent"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="no-valid-reply"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="refused"} 0
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="interrupted"} 1
lumenfleet_panel_outcome{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101",outcome="not-started"} 0
# HELP lumenfleet_panel_duration_seconds How long the panel took in lumenfleet's last run, in seconds.
# TYPE lumenfleet_panel_duration_seconds gauge
lumenfleet_panel_duration_seconds{host="192.0.2.10",address="192.0.2.10:100"} 1.234567
lumenfleet_panel_duration_seconds{host="panel:"} 0.000007
lumenfleet_panel_duration_seconds{host="[2001:db8::1]:2101",address="[2001:db8::1]:2101"} 0.999999
)");
}

TEST(Metrics, ARunWithoutPanelsHasTheRunsMetricsAlone) {
  const std::string text = lumenfleet::metrics_text({}, kTiming);
  // Three metrics with two header lines each, one timestamp, one duration and ten outcome counts
  // make 18 lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * 2 + 1 + 1 + 10);
  // The headers of the panel metrics contain this prefix as well, so they too must be absent when
  // there is no panel to report.
  EXPECT_EQ(text.find("lumenfleet_panel_"), std::string::npos);
}

TEST(Metrics, LabelValuesEscapeBackslashesDoubleQuotesAndLineFeeds) {
  struct Case {
    std::string host;
    std::string label;
  };
  // In the raw strings \n is a backslash and an n, the escaped form; in the ordinary strings it is
  // a real line feed. The last two rows use ordinary strings on both sides because their bytes
  // must come through unchanged.
  const Case cases[] = {
      {"say \"hi\":", R"(host="say \"hi\":")"},
      {"back\\slash:", R"(host="back\\slash:")"},
      {"line\nfeed:", R"(host="line\nfeed:")"},
      // A backslash and an n are two characters, not a line feed.
      {"not\\na line feed:", R"(host="not\\na line feed:")"},
      {"ends in a backslash\\", R"(host="ends in a backslash\\")"},
      // A text that would close the labels and start a sample of its own stays one value.
      {"x\"} 1\nlumenfleet_panel_acknowledged{host=\"forged",
       R"(host="x\"} 1\nlumenfleet_panel_acknowledged{host=\"forged")"},
      // The format escapes nothing else: other controls and UTF-8 stand as they are.
      {"tab\tcr\r:", "host=\"tab\tcr\r:\""},
      {"P\xC5\x99\xC3\xADli\xC5\xA1:", "host=\"P\xC5\x99\xC3\xADli\xC5\xA1:\""},
  };
  for (const Case& c : cases) {
    // For one panel the total is 36: six metrics with two header lines each, 12 samples for the
    // run and 12 for the panel. A line feed left unescaped in the host would raise the count.
    const std::string text = lumenfleet::metrics_text({unresolved(c.host)}, kTiming);
    // One line for each sample and header, whatever the text holds.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6 * 2 + 1 + 1 + 10 + 1 + 10 + 1)
        << c.host;
    // The line feeds at both ends tie the match to a complete line, so the label must be the only
    // one and the value exactly 0.
    EXPECT_NE(text.find("\nlumenfleet_panel_acknowledged{" + c.label + "} 0\n"), std::string::npos)
        << text;
  }
}

}  // namespace
