#include "lumenfleet/fleet_command.h"

#include "text/format.h"

#include "cli/command_line.h"
#include "cli/help.h"
#include "diagnostics/panic.h"
#include "main.h"
#include "platform/process.h"
#include "text/escape.h"

namespace lumenfleet {
namespace {

// lumenctl's grammar without the default of --host, so that a parse shows whether a command
// names a panel itself.
const cli::CommandDef& command_grammar() {
  static const cli::CommandDef grammar = [] {
    cli::CommandDef definition = lumenctl::lumenctl_grammar();
    for (cli::OptionDef& option : definition.options) {
      if (option.id == lumenctl::kHostId) {
        option.default_value.reset();
      }
    }
    return definition;
  }();
  return grammar;
}

// The usage lines of lumenctl's command, or of its subcommand `name` when it has one of that
// name.
std::string command_usage(std::string_view name) {
  const cli::CommandDef& root = command_grammar();
  cli::CommandChain chain{&root};
  if (const cli::CommandDef* subcommand = cli::find_subcommand(root, name)) {
    chain.push_back(subcommand);
  }
  return cli::render_usage(chain, root.name);
}

CommandRefusal usage_error(std::string message, std::string usage) {
  return {platform::kExitUsage, std::move(message), std::move(usage), {}};
}

// A usage error of lumenctl's parse, in lumenctl's own words, with the usage lines of the
// command concerned also where lumenctl leaves them out; but for the argument it quotes: from a
// plan, its control characters escaped, so that the message's lines are lumenctl's alone.
CommandRefusal lumenctl_usage_error(cli::ParseStop stop) {
  stop.error.argument = text::escape_controls(stop.error.argument);
  cli::UsageErrorParts parts = cli::usage_error_parts(stop, command_grammar().name);
  return usage_error(std::move(parts.message), std::move(parts.usage));
}

}  // namespace

std::variant<FleetCommand, CommandRefusal> fleet_command(
    const std::vector<std::string>& arguments) {
  auto parsed = cli::parse_command_line(command_grammar(), arguments);
  if (const auto* stop = std::get_if<cli::ParseStop>(&parsed)) {
    switch (stop->kind) {
      case cli::StopKind::kUsageError:
        return lumenctl_usage_error(*stop);
      case cli::StopKind::kNoArguments:
        return usage_error("no command: give lumenctl's arguments after --host", command_usage(""));
      default:
        return usage_error(
            "help and --version end lumenctl's run by themselves: they are no command for a "
            "panel",
            cli::render_usage(stop->chain, command_grammar().name));
    }
  }
  const cli::Matches& matches = std::get<cli::Matches>(parsed);
  if (matches.value_of(lumenctl::kHostId) != nullptr) {
    return usage_error("--host names a panel, which the list or plan gives: leave it out",
                       command_usage(matches.subcommand_name));
  }
  auto command = lumenctl::panel_command(matches);
  if (auto* message = std::get_if<std::string>(&command)) {
    return usage_error(std::move(*message), command_usage(matches.subcommand_name));
  }
  auto frames = lumenctl::command_frames(std::get<lumenctl::PanelCommand>(command));
  if (auto* frame = std::get_if<net::LabelledFrame>(&frames)) {
    return FleetCommand{{std::move(*frame)}, {}};
  }
  const lumenctl::TextRun& run = std::get<lumenctl::TextRun>(frames);
  auto planned = lumenctl::text_frames(run.start, run.texts);
  if (auto* refusal = std::get_if<lumenctl::TextRefusal>(&planned)) {
    return CommandRefusal{
        platform::kExitFailure, std::move(refusal->message), {}, std::move(refusal->warnings)};
  }
  auto& checked = std::get<lumenctl::TextFrames>(planned);
  return FleetCommand{std::move(checked.frames), std::move(checked.warnings)};
}

std::shared_ptr<const FleetCommand> line_command(const CheckedInput& checked, std::size_t index) {
  if (checked.list_command) {
    return checked.list_command;
  }
  const InputLine& line = checked.input.lines.at(index);
  auto command = fleet_command(arguments_of(checked.input, line));
  if (auto* ready = std::get_if<FleetCommand>(&command)) {
    return std::make_shared<const FleetCommand>(std::move(*ready));
  }
  diagnostics::panic(
      fmt::format("line {}'s command was checked, yet is refused when its run starts: {}",
                  line.number, std::get<CommandRefusal>(command).message));
}

}  // namespace lumenfleet
