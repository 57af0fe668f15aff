#include "lumenfleet/run.h"

#include "text/format.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <csignal>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "diagnostics/log.h"
#include "link/asio.h"
#include "link/hex.h"
#include "link/socket.h"
#include "platform/os_error.h"
#include "text/escape.h"

namespace lumenfleet {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

/// Threads that resolve host names, so that a slow name server holds up only the panels it is
/// asked about.
constexpr std::size_t kResolverThreads = 4;

// A run on the event loop: the panels started and done, and the addresses in use.
struct Run {
  Run(asio::io_context& io, const FleetPlan& fleet_plan, std::size_t max_jobs, Output& out,
      const FleetReporting& how)
      : loop(io),
        plan(fleet_plan),
        jobs(max_jobs),
        output(out),
        reporting(how),
        results(fleet_plan.panels.size()),
        started(fleet_plan.panels.size()),
        holds_address(fleet_plan.panels.size(), false),
        keep_running(asio::make_work_guard(io)),
        signals(io, SIGINT, SIGTERM) {}

  asio::io_context& loop;
  asio::thread_pool resolvers{kResolverThreads};
  const FleetPlan& plan;
  std::size_t jobs;
  Output& output;
  FleetReporting reporting;
  std::vector<PanelResult> results;
  std::vector<Clock::time_point> started;
  /// True for a panel that has its address to itself, so that it is given back when done.
  std::vector<bool> holds_address;
  std::size_t next = 0;
  std::size_t in_progress = 0;
  std::size_t done = 0;
  bool stopping = false;
  /// The addresses that a panel is connected to, and the panels that wait for each.
  std::set<std::string> busy;
  std::map<std::string, std::deque<std::size_t>> waiting;
  /// Keeps the loop running while resolutions are under way on the resolver threads.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  asio::signal_set signals;
};

// One panel's exchange: the connection of its current command, and where it stands.
struct Exchange {
  Exchange(Run& owner, std::size_t index, const net::PanelAddress& to)
      : run(owner), panel(index), address(to), socket(owner.loop), timer(owner.loop) {}

  Run& run;
  std::size_t panel;
  net::PanelAddress address;
  tcp::socket socket;
  asio::steady_timer timer;
  /// The command under way, of the panel's commands, and its frame.
  std::size_t command = 0;
  std::size_t frame = 0;
  net::ReplyRead read;
  std::array<std::uint8_t, net::kReceiveChunk> chunk{};
  /// Counts the operations, so that a time-out that fires late finds it belongs to none.
  std::uint64_t step = 0;
  bool timed_out = false;
};

using ExchangePtr = std::shared_ptr<Exchange>;

void start_panels(Run& run);
void begin_exchange(Run& run, std::size_t panel);
void connect_command(const ExchangePtr& exchange);
void send_frame(const ExchangePtr& exchange);
void receive_reply(const ExchangePtr& exchange);
void next_step(const ExchangePtr& exchange);

const FleetPanel& panel_of(const Run& run, std::size_t panel) {
  return run.plan.panels[panel];
}

const FleetCommand& command_of(const Exchange& exchange) {
  return exchange.run.plan
      .commands[panel_of(exchange.run, exchange.panel).commands[exchange.command]];
}

const net::LabelledFrame& frame_of(const Exchange& exchange) {
  return command_of(exchange).frames[exchange.frame];
}

// What the socket layer says of a failed operation, as lumenctl's blocking sockets say it.
std::string error_text(const error_code& error) {
  return error.category() == boost::system::system_category()
             ? platform::os_error_text(error.value())
             : error.message();
}

// A debug event of the panel's, built only when debug events are written at all.
void debug_bytes(Run& run, std::size_t panel, std::string_view what, const protocol::Bytes& bytes) {
  if (diagnostics::log_enabled(diagnostics::Level::kDebug)) {
    emit_event(run.output, diagnostics::Level::kDebug,
               fmt::format("{}: {}: {}", text::escape_controls(panel_of(run, panel).host), what,
                           net::HexBytes{bytes}));
  }
}

// ---- A panel done -----------------------------------------------------------------------------

void report(Run& run, std::size_t panel) {
  const PanelResult& result = run.results[panel];
  count_panel(run.output, result);
  if (!succeeded(result) && result.kind != PanelResultKind::kNotStarted) {
    const diagnostics::Level level = result.kind == PanelResultKind::kExchange
                                         ? result.outcome.level
                                         : diagnostics::Level::kError;
    emit_event(run.output, level, failure_message(result));
  }
  if (run.reporting.json) {
    emit_line(run.output, result_json(result) + "\n");
  }
}

// Gives the panel's address back, to the next panel that waits for it.
void release_address(Run& run, std::size_t panel) {
  if (!run.holds_address[panel]) {
    return;
  }
  run.holds_address[panel] = false;
  const std::string key = net::address_text(*run.results[panel].address);
  auto waiting = run.waiting.find(key);
  if (waiting == run.waiting.end() || waiting->second.empty()) {
    run.busy.erase(key);
    return;
  }
  const std::size_t next = waiting->second.front();
  waiting->second.pop_front();
  run.holds_address[next] = true;
  begin_exchange(run, next);
}

void finish_panel(Run& run, std::size_t panel, PanelResultKind kind, net::Outcome outcome) {
  PanelResult& result = run.results[panel];
  result.kind = kind;
  result.outcome = std::move(outcome);
  if (kind != PanelResultKind::kNotStarted) {
    result.took = Clock::now() - run.started[panel];
  }
  release_address(run, panel);
  --run.in_progress;
  ++run.done;
  report(run, panel);
  start_panels(run);
  if (run.done == run.results.size()) {
    run.keep_running.reset();
    run.signals.cancel();
  }
}

void finish_exchange(const ExchangePtr& exchange, PanelResultKind kind, net::Outcome outcome) {
  error_code ignored;
  exchange->socket.close(ignored);
  finish_panel(exchange->run, exchange->panel, kind, std::move(outcome));
}

// Stops starting panels: those not yet connected are done without being contacted, and those
// in progress end after the verdict on their current frame.
void stop(Run& run) {
  run.stopping = true;
  std::vector<std::size_t> waiting;
  for (auto& [key, panels] : run.waiting) {
    waiting.insert(waiting.end(), panels.begin(), panels.end());
    panels.clear();
  }
  for (const std::size_t panel : waiting) {
    finish_panel(run, panel, PanelResultKind::kNotStarted, {});
  }
  while (run.next < run.results.size()) {
    ++run.in_progress;  // as if started, to be done at once
    finish_panel(run, run.next++, PanelResultKind::kNotStarted, {});
  }
}

void watch_signals(Run& run) {
  run.signals.async_wait([&run](error_code error, int /*signal*/) {
    if (error) {
      return;
    }
    if (!run.stopping) {
      stop(run);
    }
    if (run.done < run.results.size()) {
      watch_signals(run);
    }
  });
}

// ---- Time-outs --------------------------------------------------------------------------------

// Starts the time-out of the next operation: when it runs out first, the operation is cancelled.
void arm(const ExchangePtr& exchange, Clock::duration timeout) {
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

// ---- One panel's exchange ---------------------------------------------------------------------

void on_resolved(Run& run, std::size_t panel, const std::string& text,
                 const std::variant<net::PanelAddress, std::string>& resolved) {
  if (run.stopping) {
    finish_panel(run, panel, PanelResultKind::kNotStarted, {});
    return;
  }
  if (const auto* error = std::get_if<std::string>(&resolved)) {
    finish_panel(run, panel, PanelResultKind::kExchange, net::resolution_failure(text, *error));
    return;
  }
  const net::PanelAddress& address = std::get<net::PanelAddress>(resolved);
  run.results[panel].address = address;
  const std::string key = net::address_text(address);
  if (!run.busy.insert(key).second) {
    run.waiting[key].push_back(panel);
    return;
  }
  run.holds_address[panel] = true;
  begin_exchange(run, panel);
}

void start_panel(Run& run, std::size_t panel) {
  ++run.in_progress;
  run.started[panel] = Clock::now();
  std::string text = net::host_address_text(panel_of(run, panel).host);
  asio::post(run.resolvers, [&run, panel, text = std::move(text)] {
    auto resolved = net::first_address(text);
    asio::post(run.loop, [&run, panel, text, resolved = std::move(resolved)] {
      on_resolved(run, panel, text, resolved);
    });
  });
}

void start_panels(Run& run) {
  while (!run.stopping && run.in_progress < run.jobs && run.next < run.results.size()) {
    start_panel(run, run.next++);
  }
}

void begin_exchange(Run& run, std::size_t panel) {
  if (run.stopping) {
    finish_panel(run, panel, PanelResultKind::kNotStarted, {});
    return;
  }
  connect_command(std::make_shared<Exchange>(run, panel, *run.results[panel].address));
}

// Opens the connection of the next command, as lumenctl opens one for each run.
void connect_command(const ExchangePtr& exchange) {
  exchange->socket = tcp::socket(exchange->run.loop);
  arm(exchange, net::kConnectTimeout);
  exchange->socket.async_connect(net::endpoint_of(exchange->address), [exchange](error_code error) {
    const bool timed_out = disarm(exchange, error);
    if (error) {
      finish_exchange(exchange, PanelResultKind::kExchange,
                      net::connection_failure(exchange->address, timed_out ? "connection timed out"
                                                                           : error_text(error)));
      return;
    }
    next_step(exchange);
  });
}

void send_frame(const ExchangePtr& exchange) {
  Run& run = exchange->run;
  if (run.stopping) {
    finish_exchange(exchange, PanelResultKind::kInterrupted, {});
    return;
  }
  const net::LabelledFrame& frame = frame_of(*exchange);
  debug_bytes(run, exchange->panel, "TX", frame.frame);
  arm(exchange, net::kSendTimeout);
  asio::async_write(exchange->socket, asio::buffer(frame.frame),
                    [exchange](error_code error, std::size_t /*count*/) {
                      const bool timed_out = disarm(exchange, error);
                      if (error) {
                        finish_exchange(exchange, PanelResultKind::kExchange,
                                        net::send_failure(frame_of(*exchange).label,
                                                          timed_out ? net::send_timeout_text()
                                                                    : error_text(error)));
                        return;
                      }
                      ++exchange->run.results[exchange->panel].sent;
                      exchange->read = net::start_reply(Clock::now());
                      receive_reply(exchange);
                    });
}

// After a connection or an acknowledgement: the command's next frame, or once it has none, the
// panel's next command over a connection of its own, or the panel's end.
void next_step(const ExchangePtr& exchange) {
  if (exchange->frame < command_of(*exchange).frames.size()) {
    send_frame(exchange);
    return;
  }
  error_code ignored;
  exchange->socket.close(ignored);
  exchange->frame = 0;
  if (++exchange->command < panel_of(exchange->run, exchange->panel).commands.size()) {
    if (exchange->run.stopping) {
      finish_exchange(exchange, PanelResultKind::kInterrupted, {});
    } else {
      connect_command(exchange);
    }
    return;
  }
  finish_exchange(exchange, PanelResultKind::kExchange, {});
}

// The verdict on what was read for the current frame, and the next step after it.
void judge_reply(const ExchangePtr& exchange) {
  Run& run = exchange->run;
  const protocol::Bytes& reply = exchange->read.bytes;
  if (!reply.empty()) {
    debug_bytes(run, exchange->panel, "RX", reply);
  }
  net::Outcome outcome = net::judge_reply_bytes(frame_of(*exchange).label, reply);
  if (outcome.kind != net::OutcomeKind::kAcknowledged) {
    finish_exchange(exchange, PanelResultKind::kExchange, std::move(outcome));
    return;
  }
  ++run.results[exchange->panel].acknowledged;
  ++exchange->frame;
  next_step(exchange);
}

void receive_reply(const ExchangePtr& exchange) {
  net::ReplyRead& read = exchange->read;
  const std::chrono::milliseconds wait = net::receive_wait(read, Clock::now());
  if (wait == std::chrono::milliseconds::zero()) {
    judge_reply(exchange);
    return;
  }
  arm(exchange, wait);
  exchange->socket.async_read_some(
      asio::buffer(exchange->chunk.data(), net::receive_room(read)),
      [exchange](error_code error, std::size_t count) {
        const bool timed_out = disarm(exchange, error);
        if (!error) {
          if (net::take_received(exchange->read, std::span(exchange->chunk).first(count))) {
            judge_reply(exchange);
          } else {
            receive_reply(exchange);
          }
        } else if (error == asio::error::eof || timed_out) {
          judge_reply(exchange);
        } else {
          finish_exchange(exchange, PanelResultKind::kExchange,
                          net::read_failure(frame_of(*exchange).label, error_text(error)));
        }
      });
}

}  // namespace

std::vector<PanelResult> run_fleet(const FleetPlan& plan, std::size_t jobs, Output& output,
                                   const FleetReporting& reporting) {
  if (plan.panels.empty()) {
    return {};
  }
  asio::io_context loop(1);
  Run run(loop, plan, jobs, output, reporting);
  for (std::size_t panel = 0; panel < plan.panels.size(); ++panel) {
    run.results[panel].host = plan.panels[panel].host;
    run.results[panel].lines = plan.panels[panel].lines;
  }
  watch_signals(run);
  start_panels(run);
  loop.run();
  run.resolvers.join();
  return std::move(run.results);
}

}  // namespace lumenfleet
