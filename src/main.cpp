// lumenctl: controls an RTG LED panel over TCP, one command per run.
#include <string>
#include <variant>

#include "build_config.h"
#include "cli/args.h"
#include "cli/command_line.h"
#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "link/address.h"
#include "link/exchange.h"
#include "main.h"
#include "platform/process.h"
#include "text_commands.h"

namespace lumenctl {

namespace {

// The parsed command line.
struct Cli {
  std::string host;
  HelpFlag help;
  PanelCommand command;
};

// A conversion failure: a usage error with status 2, rendered against the whole grammar like the
// parser's own.
[[noreturn]] void conversion_failure(const cli::CommandDef& definition, std::string_view program,
                                     std::string_view message) {
  platform::write_stderr(cli::usage_error_text(definition, program, message));
  platform::end_process(platform::kExitUsage);
}

Cli parse_cli(int argc, char** argv) {
  const cli::ProcessArguments arguments = cli::process_arguments(argc, argv);
  const cli::CommandDef definition = lumenctl_grammar();
  const cli::Matches matches = cli::parse_or_exit(definition, arguments.program, arguments.args);
  // The host is read from the top level, also when it was given after the subcommand's name.
  const std::string* host = matches.value_of(kHostId);
  if (host == nullptr) {
    conversion_failure(definition, arguments.program, missing_value_message(kHostId));
  }
  auto command = panel_command(matches);
  if (const auto* message = std::get_if<std::string>(&command)) {
    conversion_failure(definition, arguments.program, *message);
  }
  return Cli{*host, {}, std::get<PanelCommand>(std::move(command))};
}

// ---- Running the command -------------------------------------------------------------------

net::PanelAddress resolve_host(const std::string& host) {
  const std::string address = net::host_address_text(host);
  auto resolved = net::first_address(address);
  if (const auto* error = std::get_if<std::string>(&resolved)) {
    net::end_with(net::resolution_failure(address, *error));
  }
  return std::get<net::PanelAddress>(resolved);
}

int run(int argc, char** argv) {
  platform::secure_standard_streams();
  diagnostics::set_up_logging(std::string(build::kLogFile));
  diagnostics::install_panic_hook();
  const Cli cli = parse_cli(argc, argv);
  const net::PanelAddress address = resolve_host(cli.host);
  const auto frames = command_frames(cli.command);
  if (const auto* run = std::get_if<TextRun>(&frames)) {
    write_lines(address, run->start, run->texts);
  } else {
    net::run_frames(address, {std::get<net::LabelledFrame>(frames)});
  }
  return platform::kExitSuccess;
}

}  // namespace

}  // namespace lumenctl

// Any exception but a panic's unwinding goes on to std::terminate, which reports it.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  return diagnostics::run_main(argc, argv, lumenctl::run);
}
