/*
 * Plays lists of events against a schedule on a fake clock and compares its decisions, written as
 * words, with the expected ones. The schedule opens no connection and looks up no name itself: it
 * is told what ended and when, and answers with the lookups, starts and stops to carry out and the
 * runs and panels that are over. play makes the schedule, starts it once and then passes the
 * events on in order; check also compares how runs were grouped into panels and requires the
 * schedule to be finished. Times matter only to the last test, which reads them from a panel's
 * result.
 */
#include "lumenfleet/schedule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenfleet {

namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

// Only the first four bytes of the address are given; the rest are zero, and ipv6 keeps its
// default.
net::PanelAddress v4(std::uint8_t last, std::uint16_t port = 7210) {
  return {.ip = {127, 0, 0, last}, .port = port};
}

// 127.0.0.N as an IPv4-mapped IPv6 address.
net::PanelAddress mapped(std::uint8_t last, std::uint16_t port = 7210) {
  return {.ipv6 = true,
          .ip = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, last},
          .port = port};
}

// Calls with different scopes give the same address bytes and port, so the scope alone tells two
// such panels apart.
net::PanelAddress link_local(std::uint32_t scope) {
  return {.ipv6 = true,
          .ip = {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
          .port = 7210,
          .scope_id = scope};
}

// A host in this form has no address yet, so the schedule must ask for a lookup before its runs
// can start.
HostForm name(std::string host) {
  return net::HostPort{std::move(host), 7210};
}

// A host text that failed before any lookup carries its outcome with it, so its runs can end as
// soon as the schedule starts.
HostForm unusable() {
  return net::resolution_failure("127.0.0.1:", "invalid port value");
}

// What happens to a schedule, at a time on a fake clock.
struct Event {
  enum class Kind { kLookupEnded, kRunEnded, kInterrupt };
  Kind kind;
  std::size_t index = 0;  // the lookup's, or the run's
  int at = 0;             // milliseconds after the start
  // A lookup's address; or for a run, its outcome and counts.
  std::optional<net::PanelAddress> address;
  // The defaults describe a run of one frame that was sent and acknowledged, so done has to give
  // only the run and the time.
  net::OutcomeKind outcome = net::OutcomeKind::kAcknowledged;
  std::size_t sent = 1;
  std::size_t acknowledged = 1;
};

// The index counts lookups, not hosts: with an address first and a name second, the name is lookup
// 0.
Event looked_up(std::size_t lookup, net::PanelAddress address, int at = 0) {
  return {Event::Kind::kLookupEnded, lookup, at, address};
}
// The address stays empty, which play turns into a resolution failure.
Event lookup_failed(std::size_t lookup, int at = 0) {
  return {Event::Kind::kLookupEnded, lookup, at};
}
Event done(std::size_t run, int at = 0) {
  return {Event::Kind::kRunEnded, run, at};
}
// The frames were sent but none was acknowledged, hence the fixed 0 at the end.
Event failed(std::size_t run, net::OutcomeKind outcome, std::size_t sent, int at = 0) {
  return {Event::Kind::kRunEnded, run, at, {}, outcome, sent, 0};
}
// The same count serves as sent and acknowledged: the run stopped between frames, with no answer
// outstanding.
Event interrupted_run(std::size_t run, std::size_t acknowledged, int at = 0) {
  return {Event::Kind::kRunEnded,         run,          at,          {},
          net::OutcomeKind::kInterrupted, acknowledged, acknowledged};
}
Event interrupt(int at = 0) {
  return {Event::Kind::kInterrupt, 0, at};
}

// Only the outcomes the schedule sets itself or treats apart have words of their own; the other
// failures, such as a refusal or no response, all read "failed".
std::string outcome_word(net::OutcomeKind kind) {
  switch (kind) {
    case net::OutcomeKind::kAcknowledged:
      return "acknowledged";
    case net::OutcomeKind::kCannotResolve:
      return "cannot-resolve";
    case net::OutcomeKind::kNotStarted:
      return "not-started";
    case net::OutcomeKind::kInterrupted:
      return "interrupted";
    default:
      return "failed";
  }
}

// The decisions as words: "lookup 0", "start 2", "stop 1", "end 3 not-started", "panel 0".
void describe(const Schedule& schedule, const Decisions& decisions, Lines& out) {
  // The groups are written in a fixed order, whatever order they were decided in: ended runs,
  // ended panels, stops, lookups, starts. Within a group the schedule's own order is kept, and
  // that order is what the cases check.
  for (const std::size_t run : decisions.ended) {
    out.push_back("end " + std::to_string(run) + " " +
                  outcome_word(schedule.runs[run].result.outcome.kind));
  }
  for (const std::size_t panel : decisions.panels) {
    out.push_back("panel " + std::to_string(panel));
  }
  for (const std::size_t run : decisions.stops) {
    out.push_back("stop " + std::to_string(run));
  }
  for (const std::size_t lookup : decisions.lookups) {
    out.push_back("lookup " + std::to_string(lookup));
  }
  for (const std::size_t run : decisions.starts) {
    out.push_back("start " + std::to_string(run));
  }
}

// A default outcome means acknowledged. An interruption carries the number of frames acknowledged
// before it, and other failures get a fixed text because the cases compare only their kind.
net::Outcome outcome_of(const Event& event) {
  switch (event.outcome) {
    case net::OutcomeKind::kAcknowledged:
      return {};
    case net::OutcomeKind::kInterrupted:
      return net::interruption(event.acknowledged);
    case net::OutcomeKind::kNotStarted:
      return net::not_started();
    default:
      return {event.outcome, diagnostics::Level::kError, "it failed"};
  }
}

struct Played {
  Schedule schedule;
  Lines decisions;
};

// A plan whose run i names hosts[run_hosts[i]] and stands on line i + 1, with `jobs`, through
// `events`; the decisions after each, with "|" between.
Played play(const std::vector<HostForm>& hosts, const std::vector<std::size_t>& run_hosts,
            std::size_t jobs, const std::vector<Event>& events) {
  // The fake clock starts at the clock's zero. Event times are offsets from this point, not from
  // the event before.
  const TimePoint start{};
  std::vector<std::size_t> lines;
  for (std::size_t run = 0; run < run_hosts.size(); ++run) {
    lines.push_back(run + 1);
  }
  // The schedule is changed in place from here on, so it is taken by reference; a copy would leave
  // the returned one as it was before the start.
  Played played{make_schedule(hosts, run_hosts, lines, jobs), {}};
  Schedule& schedule = played.schedule;
  // describe takes the schedule by reference, so it sees the outcomes that the call in its own
  // argument list has just stored.
  describe(schedule, start_schedule(schedule, start), played.decisions);
  for (const Event& event : events) {
    // The mark is added even when an event leads to no decision, so two marks in a row in an
    // expected list mean that nothing followed.
    played.decisions.emplace_back("|");
    const TimePoint now = start + milliseconds(event.at);
    switch (event.kind) {
      case Event::Kind::kLookupEnded: {
        // Failure is the starting value, replaced only when the event brings an address.
        LookupResult result = net::resolution_failure("panel:7210", "Name or service not known");
        if (event.address) {
          result = *event.address;
        }
        describe(schedule, lookup_ended(schedule, event.index, result, now), played.decisions);
        break;
      }
      case Event::Kind::kRunEnded: {
        // A run is handed over as a conversation already done; the schedule takes its counts and
        // outcome from it.
        const net::Conversation ended{.stage = net::Conversation::Stage::kDone,
                                      .sent = event.sent,
                                      .acknowledged = event.acknowledged,
                                      .outcome = outcome_of(event)};
        describe(schedule, run_ended(schedule, event.index, ended, now), played.decisions);
        break;
      }
      case Event::Kind::kInterrupt:
        describe(schedule, interrupt(schedule, now), played.decisions);
        break;
    }
  }
  return played;
}

struct Case {
  std::string name;
  std::vector<HostForm> hosts;
  // One entry per run, each an index into hosts. Equal entries are runs that name the same host
  // text.
  std::vector<std::size_t> run_hosts;
  std::size_t jobs;
  std::vector<Event> events;
  Lines decisions;
  // Each panel's runs, in the order of the panels.
  std::vector<std::vector<std::size_t>> panels;
};

// Each case has to supply events until nothing is left to do, because an unfinished schedule fails
// here even when its decisions match.
void check(const Case& c) {
  const Played played = play(c.hosts, c.run_hosts, c.jobs, c.events);
  EXPECT_EQ(played.decisions, c.decisions) << c.name;
  std::vector<std::vector<std::size_t>> panels;
  for (const SchedulePanel& panel : played.schedule.panels) {
    panels.push_back(panel.runs);
  }
  EXPECT_EQ(panels, c.panels) << c.name;
  EXPECT_TRUE(finished(played.schedule)) << c.name;
}

TEST(Schedule, APanelsRunsGoOneAtATimeInTheOrderTheyJoinedItsQueue) {
  const Case cases[] = {
      // 127.0.0.1:7210, 127.0.0.1:07210 and [::ffff:127.0.0.1]:7210 are one panel; a failed run
      // does not stop the next.
      {"spellings of one address keep plan order",
       {v4(1), v4(1), mapped(1), v4(2)},
       {0, 1, 0, 2, 3},
       10,
       {failed(0, net::OutcomeKind::kRefused, 1), done(4), done(1), done(2), done(3)},
       {"start 0", "start 4", "|", "end 0 failed", "start 1", "|", "end 4 acknowledged", "panel 1",
        "|", "end 1 acknowledged", "start 2", "|", "end 2 acknowledged", "start 3", "|",
        "end 3 acknowledged", "panel 0"},
       {{0, 1, 2, 3}, {4}}},
      {"zones are part of an address",
       {link_local(1), link_local(2)},
       {0, 1},
       10,
       {done(1), done(0)},
       {"start 0", "start 1", "|", "end 1 acknowledged", "panel 1", "|", "end 0 acknowledged",
        "panel 0"},
       {{0}, {1}}},
      // Each name is a panel of its own; lookups that end out of order start their runs as
      // they end, and a name's runs join its address's queue behind the runs already there:
      // the name's run 1 goes after the number's run 2.
      {"a name and a number for one panel may swap order",
       {v4(1), name("alpha"), name("beta")},
       {0, 1, 0, 2},
       10,
       {looked_up(1, v4(3)), looked_up(0, v4(1)), done(3), done(0), done(2), done(1)},
       {"lookup 0", "lookup 1", "start 0", "|", "start 3", "|", "|", "end 3 acknowledged",
        "panel 2", "|", "end 0 acknowledged", "start 2", "|", "end 2 acknowledged", "panel 0",
        "start 1", "|", "end 1 acknowledged", "panel 1"},
       {{0, 2}, {1}, {3}}},
      // Texts that name no address end at the start; a failed lookup ends its name's runs.
      {"runs that cannot be resolved",
       {unusable(), name("alpha"), v4(1)},
       {0, 1, 2, 1},
       10,
       {lookup_failed(0), done(2)},
       {"end 0 cannot-resolve", "panel 0", "lookup 0", "start 2", "|", "end 1 cannot-resolve",
        "end 3 cannot-resolve", "panel 1", "|", "end 2 acknowledged", "panel 2"},
       {{0}, {1, 3}, {2}}},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

TEST(Schedule, ASlotIsAConnectionInProgress) {
  // In the first row run 0 holds one of the two slots for 5 seconds while runs 3, 4 and 5 pass
  // through the other; runs 1 and 2 wait for their panel without a slot. In the second row the
  // single slot is busy when the lookup ends, so that event decides nothing. Once run 1 ends, run
  // 0 starts before run 2 because it stands earlier in the plan.
  const Case cases[] = {
      // A silent panel listed three times with -j 2 holds one slot, not three: the others go
      // through the other slot meanwhile.
      {"runs waiting for a busy panel take none",
       {v4(1), v4(2), v4(3), v4(4)},
       {0, 0, 0, 1, 2, 3},
       2,
       {done(3, 10), done(4, 20), done(5, 30), failed(0, net::OutcomeKind::kNoResponse, 1, 5000),
        failed(1, net::OutcomeKind::kNoResponse, 1, 10000),
        failed(2, net::OutcomeKind::kNoResponse, 1, 15000)},
       {"start 0",
        "start 3",
        "|",
        "end 3 acknowledged",
        "panel 1",
        "start 4",
        "|",
        "end 4 acknowledged",
        "panel 2",
        "start 5",
        "|",
        "end 5 acknowledged",
        "panel 3",
        "|",
        "end 0 failed",
        "start 1",
        "|",
        "end 1 failed",
        "start 2",
        "|",
        "end 2 failed",
        "panel 0"},
       {{0, 1, 2}, {3}, {4}, {5}}},
      // A lookup takes none either: the numeric panel starts beside it, and when slots free up
      // the runs that are ready start in plan order.
      {"runs waiting for a lookup take none",
       {name("alpha"), v4(1), v4(2), v4(3)},
       {0, 1, 2, 3},
       1,
       {looked_up(0, v4(9)), done(1), done(0), done(2), done(3)},
       {"lookup 0", "start 1", "|", "|", "end 1 acknowledged", "panel 1", "start 0", "|",
        "end 0 acknowledged", "panel 0", "start 2", "|", "end 2 acknowledged", "panel 2", "start 3",
        "|", "end 3 acknowledged", "panel 3"},
       {{0}, {1}, {2}, {3}}},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

TEST(Schedule, AtMost32NamesAreLookedUpAtOnce) {
  std::vector<HostForm> hosts;
  std::vector<std::size_t> run_hosts;
  // Forty names are more than the bound, and 100 jobs keep the slots from being the limit, so what
  // is held back here is held by the lookup bound alone.
  for (std::size_t i = 0; i < 40; ++i) {
    hosts.push_back(name("panel-" + std::to_string(i)));
    run_hosts.push_back(i);
  }
  // Each lookup that ends makes room for exactly one more, in plan order: 32, then 33. The plan is
  // left unfinished on purpose, so this test compares the decisions itself and does not go through
  // check.
  const Played played = play(hosts, run_hosts, 100, {lookup_failed(5), lookup_failed(0)});
  Lines expected;
  for (std::size_t i = 0; i < kMaxLookups; ++i) {
    expected.push_back("lookup " + std::to_string(i));
  }
  expected.insert(expected.end(), {"|", "end 5 cannot-resolve", "panel 5", "lookup 32", "|",
                                   "end 0 cannot-resolve", "panel 0", "lookup 33"});
  EXPECT_EQ(played.decisions, expected);
}

TEST(Schedule, AnInterruptEndsEverythingNotUnderWayAtOnce) {
  // Two names, a busy address with a second run, and a free one; three slots.
  const std::vector<HostForm> hosts = {name("alpha"), name("beta"), v4(1), v4(2)};
  const std::vector<std::size_t> runs = {0, 2, 1, 2, 3};
  // An interrupt ends waiting runs as not started but only asks running ones to stop; those end
  // when their own event arrives, and may still end acknowledged, as run 4 does. In the first row
  // run 3 ends at the interrupt, yet panel 1 is reported only after run 1. In the second row runs
  // 2 and 3 have started by then, so only run 0 ends at once.
  const Case cases[] = {
      {"before anything ended",
       hosts,
       runs,
       3,
       {interrupt(), interrupted_run(1, 1), done(4)},
       {"lookup 0", "lookup 1", "start 1", "start 4", "|", "end 0 not-started", "end 2 not-started",
        "end 3 not-started", "panel 0", "panel 2", "stop 1", "stop 4", "|", "end 1 interrupted",
        "panel 1", "|", "end 4 acknowledged", "panel 3"},
       {{0}, {1, 3}, {2}, {4}}},
      // A lookup that ends after the interrupt changes nothing, nor does a second interrupt.
      {"during the lookups, between the lines of a panel",
       hosts,
       runs,
       3,
       {looked_up(1, v4(7)), done(1), interrupt(), looked_up(0, v4(8)), interrupt(), done(3),
        done(2), done(4)},
       {"lookup 0",
        "lookup 1",
        "start 1",
        "start 4",
        "|",
        "start 2",
        "|",
        "end 1 acknowledged",
        "start 3",
        "|",
        "end 0 not-started",
        "panel 0",
        "stop 2",
        "stop 3",
        "stop 4",
        "|",
        "|",
        "|",
        "end 3 acknowledged",
        "panel 1",
        "|",
        "end 2 acknowledged",
        "panel 2",
        "|",
        "end 4 acknowledged",
        "panel 3"},
       {{0}, {1, 3}, {2}, {4}}},
      {"after the last run",
       {v4(1)},
       {0},
       3,
       {done(0), interrupt()},
       {"start 0", "|", "end 0 acknowledged", "panel 0", "|"},
       {{0}}},
  };
  for (const Case& c : cases) {
    check(c);
  }
}

TEST(Schedule, APanelsResultTakesItsRunsInPlanOrderWithTheirTimes) {
  // Run 0 starts when the lookup ends at 40 and ends at 100, which is 60 ms; run 1 takes over at
  // 100 and ends at 150, which is 50 ms. Run 2 is ended by the interrupt without starting, so its
  // time is 0. The interrupt must come before run 1 ends, or run 2 would start.
  const Played played =
      play({name("alpha")}, {0, 0, 0}, 10,
           {looked_up(0, mapped(1), 40), done(0, 100), interrupt(150), interrupted_run(1, 2, 150)});
  const PanelResult result = panel_result(played.schedule, 0, "alpha");
  EXPECT_EQ(result.host, "alpha");
  EXPECT_EQ(net::address_text(*result.address), "[::ffff:127.0.0.1]:7210");
  ASSERT_EQ(result.runs.size(), 3U);
  // The panel's time runs from the start of the schedule and includes the 40 ms of lookup; its
  // runs alone add up to 110.
  EXPECT_EQ(result.took, milliseconds(150));
  EXPECT_EQ(result.runs[0].took, milliseconds(60));
  EXPECT_EQ(result.runs[1].took, milliseconds(50));
  EXPECT_EQ(result.runs[2].took, milliseconds(0));
  EXPECT_EQ(result.runs[1].outcome.kind, net::OutcomeKind::kInterrupted);
  EXPECT_EQ(result.runs[2].outcome.kind, net::OutcomeKind::kNotStarted);
  EXPECT_EQ(result.runs[2].line, 3U);
}

}  // namespace

}  // namespace lumenfleet
