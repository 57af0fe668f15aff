#include "lumenfleet/run.h"

#include "text/format.h"

#include <algorithm>
#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <deque>
#include <optional>
#include <vector>

#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "link/asio.h"
#include "link/conversation.h"
#include "link/hex.h"
#include "link/loop_connections.h"
#include "lumenfleet/descriptors.h"
#include "lumenfleet/lookups.h"
#include "lumenfleet/schedule.h"
#include "platform/open_files.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "text/escape.h"

namespace lumenfleet {

struct FleetLoop {
  boost::asio::io_context loop{1};
  boost::asio::signal_set signals{loop, SIGINT, SIGTERM};
  net::LoopConnectionsPtr connections = net::open_loop_connections(loop);
};

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using net::Step;

/// The deadline of a slot with no operation under way.
constexpr TimePoint kNever = TimePoint::max();
/// The runs started in one go: then the loop takes the replies that arrived meanwhile before it
/// starts more, so that with many jobs the first frames are answered while the rest connect.
constexpr std::size_t kStartBatch = 16;
/// How long runs that found no descriptor free wait before they try again, when no connection of
/// the run's own is open that could free one by closing.
constexpr std::chrono::milliseconds kDescriptorRetry{50};

struct Fleet;

// A connection of the fleet's and the run on it. The runs take turns on the slots, at most
// --jobs of them, so that a run allocates nothing of its own: its connection's number, its
// reply's room and its buffer are the slot's, kept from the run before.
struct Slot {
  Slot(Fleet& owner, std::size_t number) : fleet(owner), id(number) {}

  Fleet& fleet;
  /// Its connection's number among the fleet's.
  std::size_t id;
  /// The run on it; kNoRun while it is free.
  std::size_t run = kNoRun;
  /// The run's command, whose frames the conversation goes through.
  std::shared_ptr<const FleetCommand> command;
  net::Conversation conversation;
  net::FrameTurn turn;
  std::array<std::uint8_t, net::kReceiveChunk> chunk{};
  /// When the operation under way runs out of time; kNever while none is.
  TimePoint deadline = kNever;
  /// The sweep of the deadlines cancelled the operation under way.
  bool timed_out = false;
  /// The connection found no descriptor free and waits for one: the socket layer's words.
  std::optional<std::string> short_of_descriptors;
};

// A run of the fleet on the event loop: the plan, the schedule, the slots and what they wait for.
struct Fleet {
  asio::io_context& loop;
  asio::signal_set& signals;
  net::LoopConnections& connections;
  const FleetPlan& plan;
  Output& output;
  FleetReporting reporting;
  std::vector<HostForm> hosts;
  Schedule schedule;
  std::vector<std::unique_ptr<Slot>> slots;
  std::vector<Slot*> free_slots;
  /// Each run's slot while it is under way.
  std::vector<Slot*> slot_of;
  /// Runs the schedule started that have yet to connect, and whether their next batch is posted.
  std::deque<std::size_t> to_start;
  bool batch_posted = false;
  /// One timer for every deadline: it runs out at the earliest of them, or later.
  asio::steady_timer sweep{loop};
  TimePoint sweep_at = kNever;
  /// Slots whose connection waits for a descriptor, first to last; and when none of the fleet's
  /// connections is open to free one, a timer to try again.
  std::deque<Slot*> short_of_descriptors;
  asio::steady_timer descriptor_retry{loop};
  bool shortage_told = false;
  /// Made at the first lookup.
  std::shared_ptr<LookupMailbox> lookups;
  std::vector<PanelResult> results;
  /// Keeps the loop running until every panel is done, lookups on their threads included.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
};

void apply(Fleet& fleet, const Decisions& decisions, TimePoint now);
void act(Slot& slot, const Step& step, TimePoint now);

const std::string& host_of(const Fleet& fleet, std::size_t run) {
  return fleet.plan.hosts[fleet.schedule.runs[run].host];
}

// What the socket layer says of a failed operation, as lumenctl's blocking sockets say it.
std::string error_text(const error_code& error) {
  return error.category() == boost::system::system_category()
             ? platform::os_error_text(error.value())
             : error.message();
}

// A debug event of the run's, built only when debug events are written at all.
void debug_bytes(const Slot& slot, std::string_view what, std::span<const std::uint8_t> bytes) {
  if (diagnostics::log_enabled(diagnostics::Level::kDebug)) {
    emit_event(slot.fleet.output, diagnostics::Level::kDebug,
               fmt::format("{}: {}: {}", text::escape_controls(host_of(slot.fleet, slot.run)),
                           what, net::HexBytes{bytes}));
  }
}

// ---- Reporting --------------------------------------------------------------------------------

// A failed run's event, built only when it is written; a run that never started has none.
void report_run(Fleet& fleet, std::size_t run) {
  const RunResult& result = fleet.schedule.runs[run].result;
  if (!succeeded(result) && result.outcome.kind != net::OutcomeKind::kNotStarted &&
      diagnostics::log_enabled(result.outcome.level)) {
    emit_event(fleet.output, result.outcome.level,
               failure_message(host_of(fleet, run), result, fleet.reporting.lines_in_events));
  }
}

void report_panel(Fleet& fleet, std::size_t panel) {
  PanelResult& result = fleet.results[panel];
  result = panel_result(fleet.schedule, panel, fleet.plan.hosts[fleet.schedule.panels[panel].host]);
  count_panel(fleet.output, result);
  if (fleet.reporting.json) {
    emit_line(fleet.output, result_json(result) + "\n");
  }
}

// ---- Time-outs --------------------------------------------------------------------------------

void sweep_deadlines(Fleet& fleet);

// Has the sweep run out no later than `deadline`.
void watch_deadline(Fleet& fleet, TimePoint deadline) {
  if (deadline >= fleet.sweep_at) {
    return;
  }
  fleet.sweep_at = deadline;
  fleet.sweep.expires_at(deadline);
  fleet.sweep.async_wait([&fleet](const error_code& error) {
    if (!error) {
      sweep_deadlines(fleet);
    }
  });
}

// Starts the time-out of the slot's next operation, begun at `now`: when it runs out first, the
// sweep cancels the operation.
void arm(Slot& slot, std::chrono::milliseconds timeout, TimePoint now) {
  slot.timed_out = false;
  slot.deadline = now + timeout;
  watch_deadline(slot.fleet, slot.deadline);
}

// Ends the operation's time-out; true when the sweep cancelled the operation.
bool disarm(Slot& slot, const error_code& error) {
  slot.deadline = kNever;
  return slot.timed_out && error == asio::error::operation_aborted;
}

void give_up_waiting(Slot& slot, TimePoint now);

// Cancels each operation whose deadline has passed (a connection that waits for a descriptor
// fails), and has the sweep run out again at the earliest deadline left.
void sweep_deadlines(Fleet& fleet) {
  fleet.sweep_at = kNever;
  const TimePoint now = Clock::now();
  TimePoint next = kNever;
  std::vector<Slot*> waited_too_long;
  for (const std::unique_ptr<Slot>& slot : fleet.slots) {
    if (slot->deadline > now) {
      next = std::min(next, slot->deadline);
      continue;
    }
    slot->deadline = kNever;
    if (slot->short_of_descriptors) {
      waited_too_long.push_back(slot.get());
    } else {
      slot->timed_out = true;
      net::cancel_operation(fleet.connections, slot->id);
    }
  }
  if (next != kNever) {
    watch_deadline(fleet, next);
  }
  for (Slot* slot : waited_too_long) {
    give_up_waiting(*slot, now);
  }
}

// ---- Descriptors ------------------------------------------------------------------------------

void connect_now(Slot& slot);

// How many of the fleet's connections are open, or being opened.
std::size_t connections_open(const Fleet& fleet) {
  return fleet.schedule.running - fleet.short_of_descriptors.size();
}

// The first connection that waits for a descriptor tries again.
void retry_one(Fleet& fleet) {
  if (fleet.short_of_descriptors.empty()) {
    return;
  }
  Slot& slot = *fleet.short_of_descriptors.front();
  fleet.short_of_descriptors.pop_front();
  slot.short_of_descriptors.reset();
  connect_now(slot);
}

void retry_after_pause(Fleet& fleet) {
  fleet.descriptor_retry.expires_after(kDescriptorRetry);
  fleet.descriptor_retry.async_wait([&fleet](const error_code& error) {
    if (error) {
      return;
    }
    // Each tries once; those that find none again wait once more.
    for (std::size_t waiting = fleet.short_of_descriptors.size(); waiting > 0; --waiting) {
      retry_one(fleet);
    }
  });
}

// The slot's connection found no descriptor free: it waits, within its connect time-out, for
// one that another connection frees by closing, or where none is open, for a pause. Told once.
void wait_for_descriptor(Slot& slot, const error_code& error) {
  Fleet& fleet = slot.fleet;
  slot.short_of_descriptors = error_text(error);
  fleet.short_of_descriptors.push_back(&slot);
  const std::size_t open = connections_open(fleet);
  if (!fleet.shortage_told) {
    fleet.shortage_told = true;
    emit_event(fleet.output, diagnostics::Level::kWarn,
               fmt::format("no descriptor free for a connection ({}) with {} open: the others "
                           "wait for one to close",
                           *slot.short_of_descriptors, open));
  }
  if (open == 0) {
    retry_after_pause(fleet);
  }
}

// ---- One run ----------------------------------------------------------------------------------

void finish_run(Slot& slot, TimePoint now) {
  Fleet& fleet = slot.fleet;
  const std::size_t run = slot.run;
  net::close_connection(fleet.connections, slot.id);
  slot.deadline = kNever;
  if (slot.short_of_descriptors) {
    std::erase(fleet.short_of_descriptors, &slot);
    slot.short_of_descriptors.reset();
  }
  slot.run = kNoRun;
  slot.command.reset();
  fleet.slot_of[run] = nullptr;
  fleet.free_slots.push_back(&slot);
  // Its descriptor is free for a connection that waits for one.
  retry_one(fleet);
  apply(fleet, run_ended(fleet.schedule, run, slot.conversation, now), now);
}

void give_up_waiting(Slot& slot, TimePoint now) {
  const std::string error = std::move(*slot.short_of_descriptors);
  std::erase(slot.fleet.short_of_descriptors, &slot);
  slot.short_of_descriptors.reset();
  act(slot, net::connect_failed(slot.conversation, error), now);
}

void connect_now(Slot& slot) {
  net::start_connect(slot.fleet.connections, slot.id, slot.conversation.address,
                     [&slot](const error_code& error, std::size_t /*count*/) {
                       if (net::out_of_descriptors(error)) {
                         wait_for_descriptor(slot, error);
                         return;
                       }
                       const bool timed_out = disarm(slot, error);
                       net::Conversation& conversation = slot.conversation;
                       const TimePoint now = Clock::now();
                       if (!error) {
                         act(slot, net::connected(conversation), now);
                       } else if (timed_out) {
                         act(slot, net::connect_timed_out(conversation), now);
                       } else {
                         act(slot, net::connect_failed(conversation, error_text(error)), now);
                       }
                     });
}

void connect_run(Slot& slot, const Step& step, TimePoint now) {
  arm(slot, step.wait, now);
  connect_now(slot);
}

void send_frame(Slot& slot, const Step& step, TimePoint now) {
  const net::LabelledFrame& frame = *step.frame;
  slot.turn.label = frame.label;
  debug_bytes(slot, "TX", frame.frame);
  arm(slot, step.wait, now);
  net::start_send(slot.fleet.connections, slot.id, frame.frame,
                  [&slot](const error_code& error, std::size_t /*count*/) {
                    const bool timed_out = disarm(slot, error);
                    const TimePoint sent_at = Clock::now();
                    net::FrameTurn& turn = slot.turn;
                    net::Step next = !error      ? net::sent(turn, sent_at)
                                     : timed_out ? net::send_timed_out(turn)
                                                 : net::send_failed(turn, error_text(error));
                    act(slot, net::after_turn(slot.conversation, std::move(next)), sent_at);
                  });
}

void receive_reply(Slot& slot, const Step& step, TimePoint now) {
  arm(slot, step.wait, now);
  net::start_receive(
      slot.fleet.connections, slot.id, std::span(slot.chunk).first(step.room),
      [&slot](const error_code& error, std::size_t count) {
        const bool timed_out = disarm(slot, error);
        const TimePoint received_at = Clock::now();
        net::FrameTurn& turn = slot.turn;
        net::Step next;
        if (!error) {
          next = net::received(turn, std::span(slot.chunk).first(count), received_at);
        } else if (error == asio::error::eof) {
          next = net::stream_ended(turn);
        } else if (timed_out) {
          next = net::receive_timed_out(turn);
        } else {
          next = net::receive_failed(turn, error_text(error));
        }
        act(slot, net::after_turn(slot.conversation, std::move(next)), received_at);
      });
}

// Does what the conversation says at `now`, the reply it judged logged first.
void act(Slot& slot, const Step& step, TimePoint now) {
  if (!step.reply.empty()) {
    debug_bytes(slot, "RX", step.reply);
  }
  switch (step.kind) {
    case Step::Kind::kConnect:
      connect_run(slot, step, now);
      return;
    case Step::Kind::kSend:
      send_frame(slot, step, now);
      return;
    case Step::Kind::kReceive:
      receive_reply(slot, step, now);
      return;
    case Step::Kind::kDone:
      finish_run(slot, now);
      return;
    case Step::Kind::kJudged:
      break;
  }
  diagnostics::panic("a run's step was its frame's verdict, which the conversation takes itself");
}

Slot& free_slot(Fleet& fleet) {
  if (fleet.free_slots.empty()) {
    fleet.slots.push_back(std::make_unique<Slot>(fleet, fleet.slots.size()));
    return *fleet.slots.back();
  }
  Slot& slot = *fleet.free_slots.back();
  fleet.free_slots.pop_back();
  return slot;
}

void start_run(Fleet& fleet, std::size_t run, TimePoint now) {
  Slot& slot = free_slot(fleet);
  slot.run = run;
  slot.command = command_of(fleet.plan, run);
  slot.conversation = net::start_conversation(run_address(fleet.schedule, run), slot.command->frames);
  fleet.slot_of[run] = &slot;
  act(slot, net::connect_step(), now);
}

// Starts a batch of the runs that wait to connect, and posts the next batch behind the replies
// that the loop takes meanwhile.
void start_batch(Fleet& fleet, TimePoint now) {
  for (std::size_t started = 0; started < kStartBatch && !fleet.to_start.empty(); ++started) {
    const std::size_t run = fleet.to_start.front();
    fleet.to_start.pop_front();
    if (fleet.schedule.runs[run].state == ScheduledRun::State::kRunning) {
      start_run(fleet, run, now);
    }
  }
  if (!fleet.to_start.empty() && !fleet.batch_posted) {
    fleet.batch_posted = true;
    asio::post(fleet.loop, [&fleet] {
      fleet.batch_posted = false;
      start_batch(fleet, Clock::now());
    });
  }
}

// Asks a run under way to stop after its current frame; one still connecting ends at once, and
// one that has yet to connect ends without.
void stop_run(Fleet& fleet, std::size_t run, TimePoint now) {
  if (Slot* slot = fleet.slot_of[run]) {
    if (net::interrupt(slot->conversation)) {
      finish_run(*slot, now);
    }
    return;
  }
  net::Conversation never_connected = net::start_conversation(run_address(fleet.schedule, run), {});
  net::interrupt(never_connected);
  apply(fleet, run_ended(fleet.schedule, run, never_connected, now), now);
}

// ---- Lookups ----------------------------------------------------------------------------------

void on_lookup(Fleet& fleet, std::size_t lookup, const LookupFound& found) {
  LookupResult result;
  if (const auto* error = std::get_if<std::string>(&found)) {
    const std::size_t host = fleet.schedule.lookups[lookup].host;
    result = net::resolution_failure(net::host_address_text(fleet.plan.hosts[host]), *error);
  } else {
    result = std::get<net::PanelAddress>(found);
  }
  const TimePoint now = Clock::now();
  apply(fleet, lookup_ended(fleet.schedule, lookup, result, now), now);
}

void start_lookup(Fleet& fleet, std::size_t lookup) {
  if (!fleet.lookups) {
    fleet.lookups =
        open_lookups([&loop = fleet.loop, fleet = &fleet](std::size_t id, LookupFound found) {
          asio::post(loop, [fleet, id, found = std::move(found)] { on_lookup(*fleet, id, found); });
        });
  }
  const std::size_t host = fleet.schedule.lookups[lookup].host;
  start_lookup(fleet.lookups, lookup, std::get<net::HostPort>(fleet.hosts[host]));
}

// ---- The run ----------------------------------------------------------------------------------

void apply(Fleet& fleet, const Decisions& decisions, TimePoint now) {
  for (const std::size_t run : decisions.ended) {
    report_run(fleet, run);
  }
  for (const std::size_t panel : decisions.panels) {
    report_panel(fleet, panel);
  }
  for (const std::size_t run : decisions.stops) {
    stop_run(fleet, run, now);
  }
  for (const std::size_t lookup : decisions.lookups) {
    start_lookup(fleet, lookup);
  }
  if (!decisions.starts.empty()) {
    fleet.to_start.insert(fleet.to_start.end(), decisions.starts.begin(), decisions.starts.end());
    start_batch(fleet, now);
  }
  if (finished(fleet.schedule) && fleet.keep_running) {
    // The signals stay caught: one that comes later waits in the set, unheard.
    fleet.keep_running.reset();
    fleet.signals.cancel();
    fleet.sweep.cancel();
    fleet.descriptor_retry.cancel();
  }
}

void watch_signals(Fleet& fleet) {
  fleet.signals.async_wait([&fleet](const error_code& error, int /*signal*/) {
    if (error) {
      return;
    }
    const TimePoint now = Clock::now();
    apply(fleet, interrupt(fleet.schedule, now), now);
    if (!finished(fleet.schedule)) {
      watch_signals(fleet);
    }
  });
}

// What a host text names before any name server is asked.
HostForm host_form(const std::string& host) {
  const std::string text = net::host_address_text(host);
  net::LiteralResolution literal = net::resolve_literal(text);
  if (auto* addresses = std::get_if<std::vector<net::PanelAddress>>(&literal)) {
    return addresses->front();
  }
  if (const auto* error = std::get_if<std::string>(&literal)) {
    return net::resolution_failure(text, *error);
  }
  return std::get<net::HostPort>(std::move(literal));
}

// How many of the plan's host texts are names to look up.
std::size_t names_in(const FleetPlan& plan) {
  return static_cast<std::size_t>(std::count_if(plan.hosts.begin(), plan.hosts.end(), [](const std::string& host) {
    return std::holds_alternative<net::HostPort>(host_form(host));
  }));
}

}  // namespace

std::shared_ptr<const FleetCommand> command_of(const FleetPlan& plan, std::size_t run) {
  return line_command(plan.checked, run);
}

FleetLimits fit_to_open_files(const FleetPlan& plan, std::size_t jobs) {
  // A connection at once for each run at most, and a lookup for each host text, beside what a
  // process usually holds: the limit is raised to that, and only where it stays lower are the
  // open files counted and the names told apart, which a low limit makes quick.
  constexpr std::size_t kUsuallyOpen = 8;
  InProgress wanted{std::min(jobs, plan.runs.size()), std::min(plan.hosts.size(), kMaxLookups)};
  const std::optional<std::size_t> limit =
      platform::allow_open_files(descriptors_needed(wanted, kUsuallyOpen));
  if (!limit || *limit >= descriptors_needed(wanted, kUsuallyOpen)) {
    return {jobs, kMaxLookups};
  }
  const std::size_t open = platform::files_open_below(*limit);
  wanted.lookups = std::min(names_in(plan), kMaxLookups);
  const std::optional<InProgress> fitted = fit_within(wanted, open, *limit);
  if (!fitted) {
    diagnostics::log_error("{}", no_room_text(wanted, open, *limit));
    platform::end_process(platform::kExitFailure);
  }
  if (*fitted == wanted) {
    return {jobs, kMaxLookups};
  }
  diagnostics::log_warn("{}", fewer_at_once_text(wanted, *fitted, *limit));
  return {fitted->jobs, std::max<std::size_t>(fitted->lookups, 1)};
}

std::shared_ptr<FleetLoop> watch_interrupts() {
  try {
    return std::make_shared<FleetLoop>();
  } catch (const boost::system::system_error& error) {
    // The loop's own files could not be made: the limit was met by files open before.
    diagnostics::log_error("cannot start the event loop: {}", error_text(error.code()));
    platform::end_process(platform::kExitFailure);
  }
}

std::vector<PanelResult> run_fleet(FleetLoop& loop, const FleetPlan& plan,
                                   const FleetLimits& limits, Output& output,
                                   const FleetReporting& reporting) {
  Fleet fleet{loop.loop, loop.signals, *loop.connections, plan, output, reporting};
  fleet.hosts.reserve(plan.hosts.size());
  for (const std::string& host : plan.hosts) {
    fleet.hosts.push_back(host_form(host));
  }
  std::vector<std::size_t> run_hosts;
  std::vector<std::size_t> lines;
  run_hosts.reserve(plan.runs.size());
  lines.reserve(plan.runs.size());
  for (const FleetRun& run : plan.runs) {
    run_hosts.push_back(run.host);
    lines.push_back(run.line);
  }
  fleet.schedule = make_schedule(fleet.hosts, run_hosts, lines, limits.jobs);
  fleet.schedule.lookups_at_once = limits.lookups;
  fleet.slot_of.resize(fleet.schedule.runs.size());
  fleet.results.resize(fleet.schedule.panels.size());
  start_output(output, fleet.schedule.panels.size(), reporting.progress);
  fleet.keep_running.emplace(asio::make_work_guard(loop.loop));
  watch_signals(fleet);
  const TimePoint now = Clock::now();
  apply(fleet, start_schedule(fleet.schedule, now), now);
  loop.loop.run();
  end_runs(output);
  if (fleet.lookups) {
    close_lookups(*fleet.lookups);
  }
  return std::move(fleet.results);
}

}  // namespace lumenfleet
