// lumenpanel: a simulated RTG LED panel on loopback, for trying lumenctl and testing scripts.
#include <array>
#include <chrono>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "cli/args.h"
#include "cli/command_line.h"
#include "link/address.h"
#include "link/socket.h"
#include "lumenpanel/main.h"
#include "lumenpanel/panel.h"
#include "lumenpanel/stop_signal.h"
#include "platform/process.h"
#include "protocol/frame.h"

namespace {

/// How often waiting loops look for a stop request.
constexpr std::chrono::milliseconds kStopCheck{100};
/// A request frame never grows past this; beyond it the bytes so far are judged as they are.
constexpr std::size_t kMaxRequestBytes = std::size_t{64} * 1024;

struct Options {
  std::string listen;
  PanelBehaviour behaviour;
  std::optional<std::int64_t> close_after;
};

Options parse_options(int argc, char** argv) {
  const cli::ProcessArguments arguments = cli::process_arguments(argc, argv);
  const cli::CommandDef definition = lumenpanel_grammar();
  const cli::Matches matches = cli::parse_or_exit(definition, arguments.program, arguments.args);
  // Integer options are read as the numbers the parser checked against their ranges.
  Options options;
  options.listen = *matches.value_of("listen");
  options.behaviour.reply_command =
      matches.integer_of<std::uint8_t>("reply-command").value_or(options.behaviour.reply_command);
  options.behaviour.silent = matches.value_of("silent") != nullptr;
  options.close_after = matches.integer_of<std::int64_t>("close-after");
  return options;
}

[[noreturn]] void fail(const std::string& message) {
  write_stderr(fmt::format("lumenpanel: {}\n", message));
  end_process(kExitFailure);
}

Connection listen_on(const std::string& text) {
  const auto resolved = first_address(text);
  if (const auto* error = std::get_if<std::string>(&resolved)) {
    fail(fmt::format("cannot resolve {}: {}", text, *error));
  }
  ConnectResult listener = open_listener(std::get<PanelAddress>(resolved));
  if (const auto* error = std::get_if<std::string>(&listener)) {
    fail(fmt::format("cannot listen on {}: {}", text, *error));
  }
  return std::get<Connection>(std::move(listener));
}

// The next request in the received bytes: up to and including an end delimiter, or everything
// once the bytes pass the bound without one. Nothing while a request is still arriving.
std::optional<Bytes> take_request(Bytes& pending) {
  const auto end = std::find(pending.begin(), pending.end(), kEndDelimiter);
  if (end == pending.end() && pending.size() < kMaxRequestBytes) {
    return std::nullopt;
  }
  const auto stop = end == pending.end() ? pending.end() : end + 1;
  Bytes request(pending.begin(), stop);
  pending.erase(pending.begin(), stop);
  // `request` is a copy; it holds no iterator into `pending`.
  // cppcheck-suppress invalidContainer
  return request;
}

// Serves one connection until the client closes it, a stop is requested, or the request count
// of --close-after is reached.
void serve(const Connection& connection, const Options& options, PanelState& state) {
  std::int64_t served = 0;
  Bytes pending;
  std::array<std::uint8_t, 4096> chunk{};
  while (!stop_requested() && (!options.close_after || served < *options.close_after)) {
    if (!wait_readable(connection, kStopCheck)) {
      continue;
    }
    const Received received = receive_some(connection, chunk);
    if (received.kind == Received::Kind::kTimedOut) {
      continue;
    }
    if (received.kind != Received::Kind::kData) {
      break;
    }
    pending.insert(pending.end(), chunk.begin(), chunk.begin() + static_cast<long>(received.count));
    while (std::optional<Bytes> frame = take_request(pending)) {
      RequestOutcome outcome = handle_request(state, *frame, options.behaviour);
      write_stdout(outcome.line + "\n");
      if (outcome.reply) {
        send_all(connection, *outcome.reply);
      }
      if (options.close_after && ++served >= *options.close_after) {
        break;
      }
    }
  }
  if (options.close_after && served >= *options.close_after) {
    write_stdout(fmt::format("closing the connection after {} requests\n", served));
  }
}

}  // namespace

int main(int argc, char** argv) {
  secure_standard_streams();
  const Options options = parse_options(argc, argv);
  watch_stop_signals();
  const Connection listener = listen_on(options.listen);
  write_stdout(fmt::format("listening on {}\n", address_text(local_address(listener))));
  PanelState state;
  while (!stop_requested()) {
    if (!wait_readable(listener, kStopCheck)) {
      continue;
    }
    if (std::optional<Connection> connection = accept_connection(listener)) {
      serve(*connection, options, state);
    }
  }
  write_stdout(describe_state(state));
  return kExitSuccess;
}
