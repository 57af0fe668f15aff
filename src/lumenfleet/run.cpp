#include "lumenfleet/run.h"

#include "text/format.h"

#include <array>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <optional>
#include <unordered_map>

#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "link/asio.h"
#include "link/conversation.h"
#include "link/hex.h"
#include "lumenfleet/lookups.h"
#include "lumenfleet/schedule.h"
#include "platform/os_error.h"
#include "text/escape.h"

namespace lumenfleet {

struct FleetLoop {
  boost::asio::io_context loop{1};
  boost::asio::signal_set signals{loop, SIGINT, SIGTERM};
};

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using net::tcp;
using Clock = std::chrono::steady_clock;
using net::Step;

struct Exchange;
using ExchangePtr = std::shared_ptr<Exchange>;

// A run of the fleet on the event loop: the plan, the schedule, and the runs under way.
struct Fleet {
  asio::io_context& loop;
  asio::signal_set& signals;
  const FleetPlan& plan;
  Output& output;
  FleetReporting reporting;
  std::vector<HostForm> hosts;
  Schedule schedule;
  std::unordered_map<std::size_t, ExchangePtr> under_way;
  /// Made at the first lookup.
  std::shared_ptr<LookupMailbox> lookups;
  std::vector<PanelResult> results;
  /// Keeps the loop running until every panel is done, lookups on their threads included.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
};

// One run under way: its connection, its one timer, its conversation and its frame's turn.
struct Exchange {
  Exchange(Fleet& owner, std::size_t index)
      : fleet(owner),
        run(index),
        socket(owner.loop),
        timer(owner.loop),
        command(command_of(owner.plan, index)),
        conversation(net::start_conversation(run_address(owner.schedule, index), command->frames)) {
  }

  Fleet& fleet;
  std::size_t run;
  tcp::socket socket;
  asio::steady_timer timer;
  /// The run's command, whose frames the conversation goes through.
  std::shared_ptr<const FleetCommand> command;
  net::Conversation conversation;
  net::FrameTurn turn;
  std::array<std::uint8_t, net::kReceiveChunk> chunk{};
  /// Counts the operations, so that a time-out that fires late finds it belongs to none.
  std::uint64_t step = 0;
  bool timed_out = false;
};

void apply(Fleet& fleet, const Decisions& decisions);
void act(const ExchangePtr& exchange, const Step& step);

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
void debug_bytes(const Exchange& exchange, std::string_view what,
                 std::span<const std::uint8_t> bytes) {
  if (diagnostics::log_enabled(diagnostics::Level::kDebug)) {
    emit_event(
        exchange.fleet.output, diagnostics::Level::kDebug,
        fmt::format("{}: {}: {}", text::escape_controls(host_of(exchange.fleet, exchange.run)),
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

// Starts the time-out of the next operation: when it runs out first, the operation is cancelled.
void arm(const ExchangePtr& exchange, std::chrono::milliseconds timeout) {
  const std::uint64_t step = ++exchange->step;
  exchange->timed_out = false;
  exchange->timer.expires_after(timeout);
  exchange->timer.async_wait([exchange, step](error_code error) {
    if (!error && exchange->step == step) {
      exchange->timed_out = true;
      error_code ignored;
      exchange->socket.cancel(ignored);
    }
  });
}

// Ends the operation's time-out; true when the time-out cancelled the operation.
bool disarm(const ExchangePtr& exchange, const error_code& error) {
  ++exchange->step;
  exchange->timer.cancel();
  return exchange->timed_out && error == asio::error::operation_aborted;
}

// ---- One run ----------------------------------------------------------------------------------

void finish_run(const ExchangePtr& exchange) {
  Fleet& fleet = exchange->fleet;
  error_code ignored;
  exchange->socket.close(ignored);
  exchange->timer.cancel();
  fleet.under_way.erase(exchange->run);
  apply(fleet, run_ended(fleet.schedule, exchange->run, exchange->conversation, Clock::now()));
}

void connect_run(const ExchangePtr& exchange, const Step& step) {
  arm(exchange, step.wait);
  exchange->socket.async_connect(
      net::endpoint_of(exchange->conversation.address), [exchange](error_code error) {
        const bool timed_out = disarm(exchange, error);
        net::Conversation& conversation = exchange->conversation;
        if (conversation.stage == net::Conversation::Stage::kDone) {
          return;  // abandoned by an interrupt
        }
        if (!error) {
          act(exchange, net::connected(conversation));
        } else if (timed_out) {
          act(exchange, net::connect_timed_out(conversation));
        } else {
          act(exchange, net::connect_failed(conversation, error_text(error)));
        }
      });
}

void send_frame(const ExchangePtr& exchange, const Step& step) {
  const net::LabelledFrame& frame = *step.frame;
  exchange->turn.label = frame.label;
  debug_bytes(*exchange, "TX", frame.frame);
  arm(exchange, step.wait);
  asio::async_write(exchange->socket, asio::buffer(frame.frame),
                    [exchange](error_code error, std::size_t /*count*/) {
                      const bool timed_out = disarm(exchange, error);
                      net::FrameTurn& turn = exchange->turn;
                      net::Step next = !error      ? net::sent(turn, Clock::now())
                                       : timed_out ? net::send_timed_out(turn)
                                                   : net::send_failed(turn, error_text(error));
                      act(exchange, net::after_turn(exchange->conversation, std::move(next)));
                    });
}

void receive_reply(const ExchangePtr& exchange, const Step& step) {
  arm(exchange, step.wait);
  exchange->socket.async_read_some(
      asio::buffer(exchange->chunk.data(), step.room),
      [exchange](error_code error, std::size_t count) {
        const bool timed_out = disarm(exchange, error);
        net::FrameTurn& turn = exchange->turn;
        net::Step next;
        if (!error) {
          next = net::received(turn, std::span(exchange->chunk).first(count), Clock::now());
        } else if (error == asio::error::eof) {
          next = net::stream_ended(turn);
        } else if (timed_out) {
          next = net::receive_timed_out(turn);
        } else {
          next = net::receive_failed(turn, error_text(error));
        }
        act(exchange, net::after_turn(exchange->conversation, std::move(next)));
      });
}

// Does what the conversation says, the reply it judged logged first.
void act(const ExchangePtr& exchange, const Step& step) {
  if (!step.reply.empty()) {
    debug_bytes(*exchange, "RX", step.reply);
  }
  switch (step.kind) {
    case Step::Kind::kConnect:
      connect_run(exchange, step);
      return;
    case Step::Kind::kSend:
      send_frame(exchange, step);
      return;
    case Step::Kind::kReceive:
      receive_reply(exchange, step);
      return;
    case Step::Kind::kDone:
      finish_run(exchange);
      return;
    case Step::Kind::kJudged:
      break;
  }
  diagnostics::panic("a run's step was its frame's verdict, which the conversation takes itself");
}

void start_run(Fleet& fleet, std::size_t run) {
  auto exchange = std::make_shared<Exchange>(fleet, run);
  fleet.under_way.emplace(run, exchange);
  act(exchange, net::connect_step());
}

// Asks a run under way to stop after its current frame; one still connecting ends at once.
void stop_run(Fleet& fleet, std::size_t run) {
  const ExchangePtr exchange = fleet.under_way.at(run);
  if (net::interrupt(exchange->conversation)) {
    finish_run(exchange);
  }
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
  apply(fleet, lookup_ended(fleet.schedule, lookup, result, Clock::now()));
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

void apply(Fleet& fleet, const Decisions& decisions) {
  for (const std::size_t run : decisions.ended) {
    report_run(fleet, run);
  }
  for (const std::size_t panel : decisions.panels) {
    report_panel(fleet, panel);
  }
  for (const std::size_t run : decisions.stops) {
    stop_run(fleet, run);
  }
  for (const std::size_t lookup : decisions.lookups) {
    start_lookup(fleet, lookup);
  }
  for (const std::size_t run : decisions.starts) {
    start_run(fleet, run);
  }
  if (finished(fleet.schedule) && fleet.keep_running) {
    // The signals stay caught: one that comes later waits in the set, unheard.
    fleet.keep_running.reset();
    fleet.signals.cancel();
  }
}

void watch_signals(Fleet& fleet) {
  fleet.signals.async_wait([&fleet](error_code error, int /*signal*/) {
    if (error) {
      return;
    }
    apply(fleet, interrupt(fleet.schedule, Clock::now()));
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

}  // namespace

std::shared_ptr<const FleetCommand> command_of(const FleetPlan& plan, std::size_t run) {
  return line_command(plan.checked, run);
}

std::shared_ptr<FleetLoop> watch_interrupts() {
  return std::make_shared<FleetLoop>();
}

std::vector<PanelResult> run_fleet(FleetLoop& loop, const FleetPlan& plan, std::size_t jobs,
                                   Output& output, const FleetReporting& reporting) {
  Fleet fleet{loop.loop, loop.signals, plan, output, reporting};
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
  fleet.schedule = make_schedule(fleet.hosts, run_hosts, lines, jobs);
  fleet.results.resize(fleet.schedule.panels.size());
  start_output(output, fleet.schedule.panels.size(), reporting.progress);
  fleet.keep_running.emplace(asio::make_work_guard(loop.loop));
  watch_signals(fleet);
  apply(fleet, start_schedule(fleet.schedule, Clock::now()));
  loop.loop.run();
  if (fleet.lookups) {
    close_lookups(*fleet.lookups);
  }
  return std::move(fleet.results);
}

}  // namespace lumenfleet
