/*
 * Turns events into decisions and does no I/O: each step updates the shared Schedule and returns
 * what to report, stop or start. A run with a known address passes through its address's queue,
 * the ready runs and then a slot in fill; the runs of a host name join that path once lookup_ended
 * gives them an address. make_schedule comes first, then start_schedule once. Each run started
 * must come back through run_ended, or its slot and its address stay taken.
 */
#include "lumenfleet/schedule.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace lumenfleet {

namespace {

using AddressIndex = std::unordered_map<net::PanelAddress, std::size_t, net::AddressHash>;

// The first of the ready runs on top of their heap.
constexpr std::greater<> kFirstOnTop;

// The deque takes only a run above its last, so it stays sorted without heap work; others go to
// the heap. With 0, 3 and 5 in the deque, run 2 goes to the heap, and they are taken as 0, 2, 3,
// 5.
void make_ready(Schedule& schedule, std::size_t run) {
  if (schedule.ready_in_order.empty() || run > schedule.ready_in_order.back()) {
    schedule.ready_in_order.push_back(run);
    return;
  }
  schedule.ready_heap.push_back(run);
  std::push_heap(schedule.ready_heap.begin(), schedule.ready_heap.end(), kFirstOnTop);
}

bool any_ready(const Schedule& schedule) {
  return !schedule.ready_in_order.empty() || !schedule.ready_heap.empty();
}

// Needs any_ready to hold, or it would read the front of an empty container. Both containers have
// their smallest run in front, so comparing the two fronts finds the first run of all.
std::size_t take_first_ready(Schedule& schedule) {
  if (schedule.ready_heap.empty() ||
      (!schedule.ready_in_order.empty() &&
       schedule.ready_in_order.front() < schedule.ready_heap.front())) {
    const std::size_t run = schedule.ready_in_order.front();
    schedule.ready_in_order.pop_front();
    return run;
  }
  std::pop_heap(schedule.ready_heap.begin(), schedule.ready_heap.end(), kFirstOnTop);
  const std::size_t run = schedule.ready_heap.back();
  schedule.ready_heap.pop_back();
  return run;
}

// The panel of host `host`: the one of its address for a literal, else one of its own.
std::size_t panel_of(Schedule& schedule, AddressIndex& by_address,
                     std::vector<std::optional<std::size_t>>& by_host,
                     const std::vector<HostForm>& hosts, std::size_t host) {
  if (by_host[host]) {
    return *by_host[host];
  }
  std::size_t panel = schedule.panels.size();
  if (const auto* address = std::get_if<net::PanelAddress>(&hosts[host])) {
    // A known address keeps its earlier panel: with two panels and an address already at panel 0,
    // this gives 0, not 2, and nothing is added below. Unmapping first lets both forms of an IPv4
    // address share one key.
    panel = by_address.try_emplace(net::unmapped(*address), panel).first->second;
  }
  if (panel == schedule.panels.size()) {
    schedule.panels.push_back({host});
    if (std::holds_alternative<net::HostPort>(hosts[host])) {
      schedule.panels.back().lookup = schedule.lookups.size();
      schedule.lookups.push_back({host, panel});
    }
  }
  by_host[host] = panel;
  return panel;
}

// Puts run `run` at the end of its address's queue.
void enqueue(Schedule& schedule, std::size_t run) {
  ScheduledRun& scheduled = schedule.runs[run];
  const net::PanelAddress key = net::unmapped(*schedule.addresses[scheduled.host]);
  const auto [found, added] = schedule.queue_of.try_emplace(key, schedule.queues.size());
  if (added) {
    schedule.queues.emplace_back();
  }
  scheduled.queue = found->second;
  AddressQueue& queue = schedule.queues[found->second];
  // Only a queue's head may be ready, and only while its address is free. Behind a busy address
  // the new head is left for run_ended to make ready; otherwise two runs could connect to one
  // address at once.
  if (queue.first == kNoRun) {
    queue.first = run;
    if (!queue.busy) {
      make_ready(schedule, run);
    }
  } else {
    schedule.runs[queue.last].next = run;
  }
  queue.last = run;
}

// Records the result and counts it; the running count and the queues are left to the callers. Call
// it once for a run, since a second call would count it twice in runs_done.
void end_run(Schedule& schedule, std::size_t run, net::Outcome outcome, TimePoint now,
             Decisions& decisions) {
  ScheduledRun& scheduled = schedule.runs[run];
  scheduled.state = ScheduledRun::State::kDone;
  scheduled.result.outcome = std::move(outcome);
  scheduled.ended = now;
  if (scheduled.started) {
    scheduled.result.took = now - *scheduled.started;
  }
  decisions.ended.push_back(run);
  SchedulePanel& panel = schedule.panels[scheduled.panel];
  if (++panel.runs_done == panel.runs.size()) {
    ++schedule.panels_done;
    decisions.panels.push_back(scheduled.panel);
  }
}

// Starts what may start: lookups up to their bound, then the ready runs in plan order up to
// --jobs.
void fill(Schedule& schedule, TimePoint now, Decisions& decisions) {
  if (schedule.stopping) {
    return;
  }
  while (schedule.lookups_running < schedule.lookups_at_once &&
         schedule.next_lookup < schedule.lookups.size()) {
    Lookup& lookup = schedule.lookups[schedule.next_lookup];
    lookup.state = Lookup::State::kRunning;
    lookup.started = now;
    SchedulePanel& panel = schedule.panels[lookup.panel];
    // Keeps the earlier time, so a panel whose lookup came first is timed from that lookup, not
    // from its first connection.
    panel.started = panel.started.value_or(now);
    ++schedule.lookups_running;
    decisions.lookups.push_back(schedule.next_lookup++);
  }
  while (schedule.running < schedule.jobs && any_ready(schedule)) {
    const std::size_t run = take_first_ready(schedule);
    ScheduledRun& scheduled = schedule.runs[run];
    AddressQueue& queue = schedule.queues[*scheduled.queue];
    // The head leaves its queue when it starts, not when it becomes ready. With two jobs, runs 0
    // and 1 at one address and run 2 at another, 0 and 2 start while 1 becomes the head and waits
    // for 0 to end.
    queue.first = scheduled.next;
    if (queue.first == kNoRun) {
      queue.last = kNoRun;
    }
    queue.busy = true;
    scheduled.state = ScheduledRun::State::kRunning;
    scheduled.started = now;
    SchedulePanel& panel = schedule.panels[scheduled.panel];
    panel.started = panel.started.value_or(now);
    ++schedule.running;
    decisions.starts.push_back(run);
  }
}

}  // namespace

Schedule make_schedule(const std::vector<HostForm>& hosts,
                       const std::vector<std::size_t>& run_hosts,
                       const std::vector<std::size_t>& lines, std::size_t jobs) {
  Schedule schedule;
  schedule.jobs = jobs;
  schedule.addresses.resize(hosts.size());
  for (std::size_t host = 0; host < hosts.size(); ++host) {
    if (const auto* address = std::get_if<net::PanelAddress>(&hosts[host])) {
      schedule.addresses[host] = *address;
    }
  }
  AddressIndex by_address;
  by_address.reserve(hosts.size());
  schedule.queue_of.reserve(hosts.size());
  std::vector<std::optional<std::size_t>> by_host(hosts.size());
  schedule.runs.reserve(run_hosts.size());
  // Going in plan order queues the runs of literal addresses in that order. Runs of a host name
  // join no queue yet, and runs of a text that names no address only keep their outcome for
  // start_schedule to end them with.
  for (std::size_t run = 0; run < run_hosts.size(); ++run) {
    const std::size_t host = run_hosts[run];
    const std::size_t panel = panel_of(schedule, by_address, by_host, hosts, host);
    schedule.runs.push_back({.host = host, .panel = panel, .result = {.line = lines[run]}});
    schedule.panels[panel].runs.push_back(run);
    if (schedule.addresses[host]) {
      enqueue(schedule, run);
    } else if (const auto* failure = std::get_if<net::Outcome>(&hosts[host])) {
      schedule.runs.back().result.outcome = *failure;
    }
  }
  return schedule;
}

Decisions start_schedule(Schedule& schedule, TimePoint now) {
  Decisions decisions;
  for (std::size_t run = 0; run < schedule.runs.size(); ++run) {
    ScheduledRun& scheduled = schedule.runs[run];
    if (!schedule.addresses[scheduled.host] && !schedule.panels[scheduled.panel].lookup) {
      // end_run takes the outcome by value, so it is moved out of this field before being moved
      // back into it.
      end_run(schedule, run, std::move(scheduled.result.outcome), now, decisions);
    }
  }
  fill(schedule, now, decisions);
  return decisions;
}

Decisions lookup_ended(Schedule& schedule, std::size_t lookup, const LookupResult& result,
                       TimePoint now) {
  Decisions decisions;
  Lookup& ended = schedule.lookups[lookup];
  // An interrupt marks lookups done while their I/O may still finish; such a late result stops
  // here.
  if (ended.state != Lookup::State::kRunning) {
    return decisions;
  }
  ended.state = Lookup::State::kDone;
  --schedule.lookups_running;
  const SchedulePanel& panel = schedule.panels[ended.panel];
  if (const auto* failure = std::get_if<net::Outcome>(&result)) {
    for (const std::size_t run : panel.runs) {
      // Set before end_run, which works out the time taken from it: these runs never connected, so
      // theirs is the lookup's.
      schedule.runs[run].started = ended.started;
      end_run(schedule, run, *failure, now, decisions);
    }
  } else {
    // The address must be stored first, because enqueue reads it to find the queue. That queue may
    // already hold runs of a literal address, and these go behind them even if their lines come
    // earlier.
    schedule.addresses[ended.host] = std::get<net::PanelAddress>(result);
    for (const std::size_t run : panel.runs) {
      enqueue(schedule, run);
    }
  }
  fill(schedule, now, decisions);
  return decisions;
}

Decisions run_ended(Schedule& schedule, std::size_t run, const net::Conversation& conversation,
                    TimePoint now) {
  Decisions decisions;
  ScheduledRun& scheduled = schedule.runs[run];
  scheduled.result.sent = conversation.sent;
  scheduled.result.acknowledged = conversation.acknowledged;
  --schedule.running;
  AddressQueue& queue = schedule.queues[*scheduled.queue];
  // Freeing the address and readying its next run before fill lets that run compete for the slot
  // just freed, though an earlier ready run still goes first. After an interrupt the queue is
  // empty and fill starts nothing.
  queue.busy = false;
  if (queue.first != kNoRun) {
    make_ready(schedule, queue.first);
  }
  end_run(schedule, run, conversation.outcome, now, decisions);
  fill(schedule, now, decisions);
  return decisions;
}

Decisions interrupt(Schedule& schedule, TimePoint now) {
  Decisions decisions;
  if (schedule.stopping || finished(schedule)) {
    return decisions;
  }
  schedule.stopping = true;
  for (Lookup& lookup : schedule.lookups) {
    lookup.state = Lookup::State::kDone;  // abandoned: whatever it ends with changes nothing
  }
  for (std::size_t run = 0; run < schedule.runs.size(); ++run) {
    switch (schedule.runs[run].state) {
      case ScheduledRun::State::kWaiting:
        end_run(schedule, run, net::not_started(), now, decisions);
        break;
      case ScheduledRun::State::kRunning:
        // Still counted as running and not yet done; its panel is finished only when run_ended
        // reports it.
        decisions.stops.push_back(run);
        break;
      case ScheduledRun::State::kDone:
        break;
    }
  }
  // The waiting runs ended above still stand in these lists and queues. Left there, run_ended
  // would make an already ended run ready again.
  schedule.ready_in_order.clear();
  schedule.ready_heap.clear();
  for (AddressQueue& queue : schedule.queues) {
    queue.first = queue.last = kNoRun;
  }
  return decisions;
}

// A plan without runs has no panels and is finished from the start.
bool finished(const Schedule& schedule) {
  return schedule.panels_done == schedule.panels.size();
}

// Needs a known address, which every run that fill starts has.
const net::PanelAddress& run_address(const Schedule& schedule, std::size_t run) {
  return *schedule.addresses[schedule.runs[run].host];
}

PanelResult panel_result(const Schedule& schedule, std::size_t panel, std::string host) {
  const SchedulePanel& done = schedule.panels[panel];
  PanelResult result{.host = std::move(host), .address = schedule.addresses[done.host]};
  result.runs.reserve(done.runs.size());
  TimePoint ended{};
  for (const std::size_t run : done.runs) {
    result.runs.push_back(schedule.runs[run].result);
    ended = std::max(ended, schedule.runs[run].ended);
  }
  // Spans from the first start to the latest end, waits between runs included: started at 1 s with
  // runs ending at 3 s and 6 s, it took 5 s. A panel that never started keeps the default.
  if (done.started) {
    result.took = ended - *done.started;
  }
  return result;
}

}  // namespace lumenfleet
