#include "lumenfleet/fleet_command.h"

#include "cli/command_line.h"
#include "main.h"
#include "platform/process.h"
#include "text/escape.h"

namespace lumenfleet {

namespace {

constexpr std::string_view kErrorPrefix = "error: ";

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

CommandRefusal usage_error(std::string message) {
  return {platform::kExitUsage, std::move(message), {}};
}

// A usage error in lumenctl's own words, as lumenctl renders it, but for the argument it quotes:
// from a plan, its control characters escaped, so that the message's lines are lumenctl's alone.
CommandRefusal lumenctl_usage_error(cli::ParseStop stop) {
  stop.error.argument = text::escape_controls(stop.error.argument);
  std::string text = cli::render_stop(stop, command_grammar().name).text;
  if (text.starts_with(kErrorPrefix)) {
    text.erase(0, kErrorPrefix.size());
  }
  return usage_error(std::move(text));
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
        return usage_error("no command: give lumenctl's arguments after --host\n");
      default:
        return usage_error(
            "help and --version end lumenctl's run by themselves: they are no command for a "
            "panel\n");
    }
  }
  const cli::Matches& matches = std::get<cli::Matches>(parsed);
  if (matches.value_of(lumenctl::kHostId) != nullptr) {
    return usage_error("--host names a panel, which the list or plan gives: leave it out\n");
  }
  auto command = lumenctl::panel_command(matches);
  if (const auto* message = std::get_if<std::string>(&command)) {
    return usage_error(*message + "\n");
  }
  auto frames = lumenctl::command_frames(std::get<lumenctl::PanelCommand>(command));
  if (auto* frame = std::get_if<net::LabelledFrame>(&frames)) {
    return FleetCommand{{std::move(*frame)}, {}};
  }
  const lumenctl::TextRun& run = std::get<lumenctl::TextRun>(frames);
  auto planned = lumenctl::text_frames(run.start, run.texts);
  if (auto* refusal = std::get_if<lumenctl::TextRefusal>(&planned)) {
    return CommandRefusal{platform::kExitFailure, std::move(refusal->message),
                          std::move(refusal->warnings)};
  }
  auto& checked = std::get<lumenctl::TextFrames>(planned);
  return FleetCommand{std::move(checked.frames), std::move(checked.warnings)};
}

}  // namespace lumenfleet
