// lumenctl: controls an RTG LED panel over TCP, one command per run.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "build_config.h"
#include "cli/args.h"
#include "cli/command_line.h"
#include "diagnostics/log.h"
#include "diagnostics/panic.h"
#include "link/address.h"
#include "link/exchange.h"
#include "main.h"
#include "platform/process.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "text_commands.h"

namespace {

constexpr std::uint8_t kFirstVariable = 1;
constexpr std::size_t kBlankCount = 3;

// ---- The parsed command line -------------------------------------------------------------

struct HelpFlag {
  std::optional<bool> help;
};

struct WriteLine {
  std::uint8_t index = 0;
  std::string text;
  HelpFlag help;
};

struct WriteLines {
  std::vector<std::string> texts;
  HelpFlag help;
};

struct ClearLines {
  HelpFlag help;
};

struct SetBrightness {
  std::uint8_t percent = 0;
  HelpFlag help;
};

struct DisplayOff {
  HelpFlag help;
};

struct DisplayOn {
  HelpFlag help;
};

using PanelCommand =
    std::variant<WriteLine, WriteLines, ClearLines, SetBrightness, DisplayOff, DisplayOn>;

struct Cli {
  std::string host;
  HelpFlag help;
  PanelCommand command;
};

// ---- From the parse result to Cli ----------------------------------------------------------

// Turns the parse result into Cli. A value that the grammar declares required but the result
// lacks, a missing subcommand or one that none of the variants takes is a usage error with
// status 2, rendered against the whole grammar like the parser's own. None of them arises in
// practice: the parser refuses a run without a required positional argument or without a
// subcommand, fills --host from its default, accepts only the grammar's subcommands and handles
// `help` itself. They stay as the guard against a grammar and a conversion that drift apart.
struct Conversion {
  const cli::CommandDef& definition;
  const std::string& program;

  [[noreturn]] void fail(std::string_view message) const {
    write_stderr(cli::usage_error(definition, program, message).text);
    end_process(kExitUsage);
  }

  [[noreturn]] void missing(std::string_view id) const {
    fail(fmt::format("the following required argument was not provided: {}", id));
  }

  const std::string& text(const cli::Matches& matches, std::string_view id) const {
    const std::string* value = matches.value_of(id);
    if (value == nullptr) {
      missing(id);
    }
    return *value;
  }

  std::uint8_t number(const cli::Matches& matches, std::string_view id) const {
    const std::optional<std::uint8_t> value = matches.integer_of<std::uint8_t>(id);
    if (!value) {
      missing(id);
    }
    return *value;
  }

  HelpFlag help(const cli::Matches& matches) const {
    const bool given = matches.value_of(cli::help_option().id) != nullptr;
    return {given ? std::optional<bool>(true) : std::nullopt};
  }

  // One per variant, each reading its fields in their order.
  PanelCommand write_line(const cli::Matches& sub) const {
    const std::uint8_t index = number(sub, kIndexId);
    return WriteLine{index, text(sub, kTextId), help(sub)};
  }
  PanelCommand write_lines(const cli::Matches& sub) const {
    return WriteLines{sub.values_of(kTextsId), help(sub)};
  }
  PanelCommand clear_lines(const cli::Matches& sub) const { return ClearLines{help(sub)}; }
  PanelCommand set_brightness(const cli::Matches& sub) const {
    return SetBrightness{number(sub, kPercentId), help(sub)};
  }
  PanelCommand display_off(const cli::Matches& sub) const { return DisplayOff{help(sub)}; }
  PanelCommand display_on(const cli::Matches& sub) const { return DisplayOn{help(sub)}; }

  PanelCommand command(const cli::Matches& top) const;

  Cli convert(const cli::Matches& top) const {
    std::string host = text(top, kHostId);
    HelpFlag top_help = help(top);
    return Cli{std::move(host), top_help, command(top)};
  }
};

// Each subcommand's name, as the grammar defines it, beside the conversion of its matches.
struct SubcommandConversion {
  std::string_view name;
  PanelCommand (Conversion::*convert)(const cli::Matches&) const;
};

constexpr SubcommandConversion kSubcommandConversions[] = {
    {kWriteLineName, &Conversion::write_line},   {kWriteLinesName, &Conversion::write_lines},
    {kClearLinesName, &Conversion::clear_lines}, {kSetBrightnessName, &Conversion::set_brightness},
    {kDisplayOffName, &Conversion::display_off}, {kDisplayOnName, &Conversion::display_on},
};

PanelCommand Conversion::command(const cli::Matches& top) const {
  if (top.subcommand.empty()) {
    fail("a subcommand is required but one was not provided");
  }
  for (const SubcommandConversion& entry : kSubcommandConversions) {
    if (entry.name == top.subcommand_name) {
      return (this->*entry.convert)(top.subcommand.front());
    }
  }
  fail(fmt::format("the subcommand '{}' wasn't recognized", top.subcommand_name));
}

Cli parse_cli(int argc, char** argv) {
  const cli::ProcessArguments arguments = cli::process_arguments(argc, argv);
  const cli::CommandDef definition = lumenctl_grammar();
  const cli::Matches matches = cli::parse_or_exit(definition, arguments.program, arguments.args);
  return Conversion{definition, arguments.program}.convert(matches);
}

// ---- Running the command -------------------------------------------------------------------

PanelAddress resolve_host(const std::string& host) {
  const std::string address =
      host.find(':') == std::string::npos ? fmt::format("{}:{}", host, kDefaultPort) : host;
  auto resolved = first_address(address);
  if (const auto* error = std::get_if<std::string>(&resolved)) {
    log_error("cannot resolve {}: {}", address, *error);
    end_process(kExitFailure);
  }
  return std::get<PanelAddress>(resolved);
}

void run_single_frame(const PanelAddress& address, std::uint8_t command,
                      std::span<const std::uint8_t> data, std::string label) {
  const std::vector<LabelledFrame> frames{{build_packet(command, 0, data), std::move(label)}};
  run_frames(address, frames);
}

struct Dispatch {
  const PanelAddress& address;

  void operator()(const WriteLine& c) const { write_lines(address, c.index, {c.text}); }
  void operator()(const WriteLines& c) const { write_lines(address, kFirstVariable, c.texts); }
  void operator()(const ClearLines&) const {
    write_lines(address, kFirstVariable, std::vector<std::string>(kBlankCount));
  }
  void operator()(const SetBrightness& c) const {
    const std::uint8_t data[] = {c.percent, kBrightnessTrailer};
    run_single_frame(address, kBrightnessCommand, data, "brightness");
  }
  void operator()(const DisplayOff&) const {
    run_single_frame(address, kDisplayCommand, kDisplayOffData, "display off");
  }
  void operator()(const DisplayOn&) const {
    run_single_frame(address, kDisplayCommand, kDisplayOnData, "display on");
  }
};

int run(int argc, char** argv) {
  secure_standard_streams();
  set_up_logging(std::string(kLogFile));
  install_panic_hook();
  const Cli cli = parse_cli(argc, argv);
  const PanelAddress address = resolve_host(cli.host);
  std::visit(Dispatch{address}, cli.command);
  return kExitSuccess;
}

}  // namespace

// Only a panic's unwinding is caught here. Any other exception reaches std::terminate, whose
// handler reports it while the failing stack is still intact.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
  try {
    return run(argc, argv);
  } catch (const PanicUnwind&) {
    return kExitPanic;
  }
}
