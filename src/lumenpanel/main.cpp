// lumenpanel: simulated RTG LED panels on loopback, for trying lumenctl and testing scripts.
// Every panel is served on one event loop.
#include <algorithm>
#include <boost/asio/signal_set.hpp>
#include <chrono>
#include <concepts>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "text/format.h"

#include "cli/args.h"
#include "cli/command_line.h"
#include "diagnostics/log.h"
#include "diagnostics/output_writer.h"
#include "diagnostics/panic.h"
#include "diagnostics/styling.h"
#include "link/address.h"
#include "lumenpanel/console_close.h"
#include "lumenpanel/event_loop.h"
#include "lumenpanel/explain.h"
#include "lumenpanel/fleet.h"
#include "lumenpanel/grammar.h"
#include "lumenpanel/line_batch.h"
#include "lumenpanel/line_output.h"
#include "lumenpanel/panel.h"
#include "lumenpanel/sockets.h"
#include "lumenpanel/web_json.h"
#include "lumenpanel/web_server.h"
#include "lumenpanel/web_view.h"
#include "platform/open_files.h"
#include "platform/process.h"

namespace lumenpanel {

namespace {

/// Sockets beyond one listener per panel: the standard streams, connections, the view.
constexpr std::size_t kSpareSockets = 256;
/// Files kept free of the panels' clients: the view's connections, and a few for the process's
/// own use (its standard streams, its event loop, a sanitizer's pipe).
constexpr std::size_t kReservedFiles = kMaxConnections + 16;
/// How long the lines still waiting at the end, and the panels' states, may take to be read.
constexpr std::chrono::seconds kLastLinesWait{3};

struct Options {
  std::string listen;
  std::size_t panels = 1;
  PanelBehaviour behaviour;
  /// How long a connection that is owed no reply may stay idle.
  std::chrono::seconds idle_timeout{};
  /// Where the view listens, if it is wanted.
  std::optional<std::string> web;
  /// The size of each panel's face in the view.
  FaceShape face;
};

// The value of an option with a default: every parse gives one, so none is a fault of the grammar.
const std::string& defaulted(const cli::Matches& matches, std::string_view id) {
  const std::string* value = matches.value_of(id);
  if (value == nullptr) {
    diagnostics::panic(
        fmt::format("the option '{}' has a default, yet the parse gave it no value", id));
  }
  return *value;
}

template <std::integral T>
T defaulted_integer(const cli::Matches& matches, std::string_view id) {
  defaulted(matches, id);
  return *matches.integer_of<T>(id);
}

Options parse_options(int argc, char** argv) {
  const cli::ProcessArguments arguments = cli::process_arguments(argc, argv);
  const cli::CommandDef definition = lumenpanel_grammar();
  const cli::Matches matches = cli::parse_or_exit(definition, arguments.program, arguments.args);
  // Integer options are read as the numbers the parser checked against their ranges.
  Options options;
  options.listen = defaulted(matches, kListenId);
  options.panels = defaulted_integer<std::size_t>(matches, kPanelsId);
  options.behaviour.reply_command =
      matches.integer_of<std::uint8_t>(kReplyCommandId).value_or(options.behaviour.reply_command);
  options.behaviour.silent = matches.value_of(kSilentId) != nullptr;
  options.behaviour.garble = matches.value_of(kGarbleId) != nullptr;
  options.behaviour.truncate = matches.value_of(kTruncateId) != nullptr;
  options.behaviour.close_after = matches.integer_of<std::int64_t>(kCloseAfterId);
  if (const auto delay = matches.integer_of<std::int64_t>(kDelayId)) {
    options.behaviour.delay = std::chrono::milliseconds(*delay);
  }
  options.idle_timeout =
      std::chrono::seconds(defaulted_integer<std::int64_t>(matches, kIdleTimeoutId));
  if (const std::string* web = matches.value_of(kWebId)) {
    // A bare port keeps the view on loopback.
    const bool bare_port =
        std::all_of(web->begin(), web->end(), [](char c) { return c >= '0' && c <= '9'; });
    options.web = bare_port ? "127.0.0.1:" + *web : *web;
  }
  options.face = {.lines = defaulted_integer<std::size_t>(matches, kLinesId),
                  .columns = defaulted_integer<std::size_t>(matches, kColumnsId)};
  return options;
}

[[noreturn]] void fail(const std::string& message) {
  platform::write_stderr(fmt::format("lumenpanel: {}\n", message));
  platform::end_process(platform::kExitFailure);
}

net::PanelAddress resolve(const std::string& text) {
  auto resolved = net::first_address(text);
  if (const auto* error = std::get_if<std::string>(&resolved)) {
    fail(fmt::format("cannot resolve {}: {}", text, *error));
  }
  return std::get<net::PanelAddress>(resolved);
}

// The panels on their listeners, each with the behaviour the options give; prints where each
// listens, one line per panel, and warns when they are open beyond loopback.
void open_fleet(asio::io_context& loop, const Options& options, Fleet& fleet) {
  const net::PanelAddress address = resolve(options.listen);
  auto listeners = open_panel_listeners(loop, address, options.panels);
  if (const auto* error = std::get_if<std::string>(&listeners)) {
    fail(*error);
  }
  fleet.listeners = std::get<std::vector<tcp::acceptor>>(std::move(listeners));
  std::string lines;
  for (const tcp::acceptor& listener : fleet.listeners) {
    Panel& panel = fleet.panels.emplace_back();
    panel.address = net::address_text(net::address_of(listener.local_endpoint()));
    panel.behaviour = options.behaviour;
    lines += fmt::format("listening on {}\n", panel.address);
  }
  platform::write_stdout(lines);
  fleet.idle_timeout = options.idle_timeout;
  if (!net::is_loopback(address)) {
    const std::string& first = fleet.panels.front().address;
    platform::write_stderr(
        fleet.panels.size() == 1
            ? fmt::format("lumenpanel: warning: the panel at {} is open beyond loopback: anyone "
                          "on that network can write to it\n",
                          first)
            : fmt::format("lumenpanel: warning: the {} panels from {} are open beyond loopback: "
                          "anyone on that network can write to them\n",
                          fleet.panels.size(), first));
  }
}

// Where a client on this machine, lumenctl or a browser, reaches a listener at `address`: the
// address itself, or loopback of its family for a listener on every address.
net::PanelAddress reachable_address(const net::PanelAddress& address) {
  net::PanelAddress reached = address;
  if (std::ranges::all_of(address.ip, [](std::uint8_t byte) { return byte == 0; })) {
    if (address.ipv6) {
      reached.ip[15] = 1;
    } else {
      reached.ip = {127, 0, 0, 1};
    }
  }
  return reached;
}

// The line that says where the view is, for a person and for scripts alike: it begins
// "lumenpanel shows ", says what, and ends with " at " and the address a browser opens.
std::string view_line(std::size_t panels, const net::PanelAddress& address) {
  const std::string what = panels == 1 ? "the panel" : fmt::format("{} panels", panels);
  return fmt::format("lumenpanel shows {} at http://{}/\n", what,
                     net::address_text(reachable_address(address)));
}

// The view on its listener; says where it is, and warns when it is open beyond loopback.
std::shared_ptr<WebView> open_view(asio::io_context& loop, const Options& options,
                                   const Fleet& fleet) {
  const net::PanelAddress address = resolve(*options.web);
  auto listener = listen_at(loop, net::endpoint_of(address));
  if (const auto* error = std::get_if<std::string>(&listener)) {
    fail(fmt::format("cannot listen on {}: {}", net::address_text(address), *error));
  }
  const net::PanelAddress bound =
      net::address_of(std::get<tcp::acceptor>(listener).local_endpoint());
  platform::write_stdout(view_line(fleet.panels.size(), bound));
  if (!net::is_loopback(address)) {
    platform::write_stderr(fmt::format(
        "lumenpanel: warning: the view at http://{}/ is open beyond loopback: anyone on that "
        "network can read the panels' texts\n",
        net::address_text(bound)));
  }
  return serve_web(std::get<tcp::acceptor>(std::move(listener)), fleet, options.face);
}

// For a person at a terminal: the lumenctl command that reaches the first panel, port included,
// since lumenctl's own default port is not the simulator's. An IPv6 address is quoted, as its
// brackets are a pattern to a POSIX shell; double quotes, which cmd and PowerShell take too.
std::string first_panel_hint(const Fleet& fleet) {
  const net::PanelAddress address =
      reachable_address(net::address_of(fleet.listeners.front().local_endpoint()));
  const std::string text = net::address_text(address);
  return fmt::format("try: lumenctl --host {} write-line 1 Hello\n",
                     address.ipv6 ? fmt::format("\"{}\"", text) : text);
}

// How many clients the panels may hold open at once under the open-file limit: what the listeners
// and the reserve leave, or three quarters of what the listeners leave under a lower limit.
std::size_t client_room(std::optional<std::size_t> open_files, std::size_t listeners) {
  if (!open_files) {
    return SIZE_MAX;
  }
  const std::size_t left = *open_files > listeners ? *open_files - listeners : 0;
  return std::max<std::size_t>(1, left - std::min(kReservedFiles, left / 4));
}

// The line on standard output for an event: the time, the panel and what happened.
std::string event_line(const Fleet& fleet, const PanelEvent& event) {
  const std::string& what = event.explanation ? event.explanation->line : event.note;
  const std::string& address = fleet.panels[event.panel].address;
  // Appended, not formatted: one is written for every request.
  std::string line;
  line.reserve(event.time.size() + address.size() + what.size() + 3);
  line += event.time;
  line += ' ';
  line += address;
  line += ' ';
  line += what;
  line += '\n';
  return line;
}

// The simulator's run, until a stop signal or the console's close; its status.
int run(int argc, char** argv) {
  platform::secure_standard_streams();
  // The log holds only a panic's report, on standard error, styled where a person reads it.
  diagnostics::log_init(
      std::nullopt, {kLumenpanelName, diagnostics::styled(diagnostics::styling_surroundings())});
  diagnostics::install_panic_hook();
  const Options options = parse_options(argc, argv);
  const std::optional<std::size_t> open_files =
      platform::allow_open_files(options.panels + kSpareSockets);
  asio::io_context loop(1);
  // Heard from before the first line is printed, so that a stop is never missed.
  asio::signal_set stop_signals(loop, SIGINT, SIGTERM);
  stop_signals.async_wait([&loop](boost::system::error_code error, int /*signal*/) {
    if (!error) {
      loop.stop();
    }
  });
  stop_on_console_close(loop);
  Fleet fleet;
  open_fleet(loop, options, fleet);
  std::shared_ptr<WebView> view;
  if (options.web) {
    view = open_view(loop, options, fleet);
  }
  if (platform::stdout_is_terminal()) {
    platform::write_stdout(first_panel_hint(fleet));
  }
  // The lines above are written at once; from here on a reader that does not keep up holds up
  // only the output's own thread.
  const std::shared_ptr<diagnostics::OutputWriter> output =
      diagnostics::start_writer({simulator_output_policy()});
  LineBatch batch(loop, output);
  fleet.sink = [&fleet, &view, &batch](PanelEvent event) {
    batch_line(batch, event_line(fleet, event));
    if (view) {
      publish(*view, std::move(event));
    }
  };
  fleet.max_clients = client_room(open_files, options.panels);
  serve_panels(fleet);
  reclaim_descriptors_with(loop, [&fleet] { return shed_longest_idle(fleet); });
  loop.run();
  hand_over(batch);
  const auto until = std::chrono::steady_clock::now() + kLastLinesWait;
  for (std::string& text : describe_fleet(fleet.panels)) {
    diagnostics::emit_by(*output, output_line(std::move(text)), until);
  }
  diagnostics::finish_writer_by(output, until);
  return platform::kExitSuccess;
}

}  // namespace

}  // namespace lumenpanel

// Any exception but a panic's unwinding goes on to std::terminate, which reports it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  return diagnostics::run_main(argc, argv, lumenpanel::run);
}
