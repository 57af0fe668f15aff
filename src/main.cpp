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

constexpr std::string_view kDefaultPort = "100";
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

// A value the grammar declares required but the parse result lacks: a usage error, status 2.
struct Conversion {
  const cli::CommandDef& definition;
  const std::string& program;

  [[noreturn]] void fail(std::string_view message) const {
    write_stderr(cli::usage_error(definition, program, message).text);
    end_process(kExitUsage);
  }

  const std::string& required(const cli::Matches& matches, std::string_view id) const {
    const std::string* value = matches.value_of(id);
    if (value == nullptr) {
      fail(fmt::format("the following required argument was not provided: {}", id));
    }
    return *value;
  }

  // Range-checked by the parser already, so the number fits.
  std::uint8_t small_number(const cli::Matches& matches, std::string_view id) const {
    return static_cast<std::uint8_t>(std::stoul(required(matches, id)));
  }

  HelpFlag help(const cli::Matches& matches) const {
    return {matches.value_of("help") != nullptr ? std::optional<bool>(true) : std::nullopt};
  }

  PanelCommand command(const cli::Matches& top) const {
    if (top.subcommand.empty()) {
      fail("a subcommand is required but one was not provided");
    }
    const std::string& name = top.subcommand_name;
    const cli::Matches& sub = top.subcommand.front();
    if (name == "write-line") {
      const std::uint8_t index = small_number(sub, "index");
      return WriteLine{index, required(sub, "text"), help(sub)};
    }
    if (name == "write-lines") {
      return WriteLines{sub.values_of("texts"), help(sub)};
    }
    if (name == "clear-lines") {
      return ClearLines{help(sub)};
    }
    if (name == "set-brightness") {
      return SetBrightness{small_number(sub, "percent"), help(sub)};
    }
    if (name == "display-off") {
      return DisplayOff{help(sub)};
    }
    if (name == "display-on") {
      return DisplayOn{help(sub)};
    }
    fail(fmt::format("the subcommand '{}' wasn't recognized", name));
  }

  Cli convert(const cli::Matches& top) const {
    std::string host = required(top, "host");
    HelpFlag top_help = help(top);
    return Cli{std::move(host), top_help, command(top)};
  }
};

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
