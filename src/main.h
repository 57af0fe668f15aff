// lumenctl's command line as data: the grammar from which the parser renders every help, usage
// and error text, shared with the tools that exercise and document it; and the panel commands as
// records, read from a parse, with what each one sends: a run of texts for consecutive variables,
// or a single frame. Header-only, so that lumenfleet takes its commands from here without
// lumenctl's entry.
#pragma once

#include "text/format.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "build_config.h"
#include "cli/command_line.h"
#include "cli/grammar.h"
#include "link/address.h"
#include "link/exchange_rules.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "text/joined.h"

namespace lumenctl {

/// The subcommands' names, which the grammar defines and the conversion of a parse selects by.
inline constexpr std::string_view kWriteLineName = "write-line";
inline constexpr std::string_view kWriteLinesName = "write-lines";
inline constexpr std::string_view kClearLinesName = "clear-lines";
inline constexpr std::string_view kSetBrightnessName = "set-brightness";
inline constexpr std::string_view kDisplayOffName = "display-off";
inline constexpr std::string_view kDisplayOnName = "display-on";

/// The ids of the values that the conversion of a parse reads.
inline constexpr std::string_view kHostId = "host";
inline constexpr std::string_view kIndexId = "index";
inline constexpr std::string_view kTextId = "text";
inline constexpr std::string_view kTextsId = "texts";
inline constexpr std::string_view kPercentId = "percent";

namespace grammar_detail {

/// The help of --host, which names the default port.
inline constexpr std::string_view kHostHelp[] = {"Panel address; the port defaults to ",
                                                 net::kDefaultPort, " when omitted"};

/// A panel subcommand: its own long-only --help, and the global --host from the top level.
inline cli::CommandDef subcommand(std::string_view name, std::string_view about,
                                  std::vector<cli::PositionalDef> positionals = {}) {
  return {.name = name,
          .about = about,
          .options = {cli::help_option()},
          .positionals = std::move(positionals)};
}

}  // namespace grammar_detail

/// The whole grammar: --host (global, with the build's default), --help, --version and the
/// six panel subcommands, with the built-in help subcommand.
inline cli::CommandDef lumenctl_grammar() {
  using grammar_detail::subcommand;
  return {
      .name = "lumenctl",
      .about = build::kLumenctlAbout,
      .version = build::kVersion,
      .options =
          {
              {.id = kHostId,
               .short_name = 'h',
               .long_name = "host",
               .value_name = "HOST[:PORT]",
               .help = text::joined<grammar_detail::kHostHelp>,
               .default_value = build::kDefaultHost,
               .global = true},
              cli::help_option(),
              cli::version_option(),
          },
      .subcommands =
          {
              subcommand(kWriteLineName, "Write one variable text",
                         {{.id = kIndexId,
                           .value_name = "INDEX",
                           .help = "Variable number, 1 - 255",
                           .range = cli::IntegerRange{1, 255}},
                          {.id = kTextId, .value_name = "TEXT", .help = "Text to display"}}),
              subcommand(kWriteLinesName,
                         "Write several variable texts over one connection, starting at variable 1",
                         {{.id = kTextsId, .value_name = "TEXT", .repeatable = true}}),
              subcommand(kClearLinesName, "Blank the first three text variables"),
              subcommand(kSetBrightnessName, "Set the panel brightness",
                         {{.id = kPercentId,
                           .value_name = "PERCENT",
                           .help = "Brightness in percent, 0 - 100",
                           .range = cli::IntegerRange{0, 100}}}),
              subcommand(kDisplayOffName, "Blank the panel display"),
              subcommand(kDisplayOnName, "Re-enable the panel display"),
          },
      .subcommand_required = true,
      .help_subcommand = true,
      .help_without_arguments = true,
  };
}

/// The variable that write-lines and clear-lines write first.
inline constexpr std::uint8_t kFirstVariable = 1;
/// How many variables clear-lines blanks, from the first.
inline constexpr std::size_t kBlankCount = 3;

/// A command's own --help flag. The parser prints the help and ends the run when it is given,
/// so after a parse it is never set.
struct HelpFlag {
  std::optional<bool> help;
};

/// write-line INDEX TEXT.
struct WriteLine {
  std::uint8_t index = 0;
  std::string text;
  HelpFlag help;
};

/// write-lines TEXT...
struct WriteLines {
  std::vector<std::string> texts;
  HelpFlag help;
};

/// clear-lines.
struct ClearLines {
  HelpFlag help;
};

/// set-brightness PERCENT.
struct SetBrightness {
  std::uint8_t percent = 0;
  HelpFlag help;
};

/// display-off.
struct DisplayOff {
  HelpFlag help;
};

/// display-on.
struct DisplayOn {
  HelpFlag help;
};

/// One of the six panel commands, with its arguments.
using PanelCommand =
    std::variant<WriteLine, WriteLines, ClearLines, SetBrightness, DisplayOff, DisplayOn>;

/// The message of a conversion that lacks the value `id`, which the grammar requires.
inline std::string missing_value_message(std::string_view id) {
  return fmt::format("the following required argument was not provided: {}", id);
}

/// The panel command that a parse of lumenctl's grammar chose, from its top-level matches; or
/// the message of the usage error when the matches lack what the command requires.
///
/// The conversion's failures cannot arise after a parse of lumenctl's grammar: the parser refuses
/// a run without a required positional argument or without a subcommand, fills --host from its
/// default, accepts only the grammar's subcommands and handles `help` itself. They stay as the
/// guard against a grammar and a conversion that drift apart.
inline std::variant<PanelCommand, std::string> panel_command(const cli::Matches& top) {
  if (top.subcommand.empty()) {
    return std::string("a subcommand is required but one was not provided");
  }
  const cli::Matches& sub = top.subcommand.front();
  const std::string& name = top.subcommand_name;
  if (name == kWriteLineName) {
    const std::optional<std::uint8_t> index = sub.integer_of<std::uint8_t>(kIndexId);
    if (!index) {
      return missing_value_message(kIndexId);
    }
    const std::string* text = sub.value_of(kTextId);
    if (text == nullptr) {
      return missing_value_message(kTextId);
    }
    return WriteLine{*index, *text, {}};
  }
  if (name == kWriteLinesName) {
    return WriteLines{sub.values_of(kTextsId), {}};
  }
  if (name == kClearLinesName) {
    return ClearLines{};
  }
  if (name == kSetBrightnessName) {
    const std::optional<std::uint8_t> percent = sub.integer_of<std::uint8_t>(kPercentId);
    if (!percent) {
      return missing_value_message(kPercentId);
    }
    return SetBrightness{*percent, {}};
  }
  if (name == kDisplayOffName) {
    return DisplayOff{};
  }
  if (name == kDisplayOnName) {
    return DisplayOn{};
  }
  return fmt::format("the subcommand '{}' wasn't recognized", name);
}

/// The texts of a text command, written to consecutive variables from `start`.
struct TextRun {
  std::uint8_t start = kFirstVariable;
  std::vector<std::string> texts;
};

/// What a command sends: the run of texts of write-line, write-lines and clear-lines, or the one
/// frame of set-brightness, display-off and display-on.
inline std::variant<TextRun, net::LabelledFrame> command_frames(const PanelCommand& command) {
  const auto single_frame = [](std::uint8_t code, std::span<const std::uint8_t> data,
                               std::string label) {
    return net::LabelledFrame{protocol::build_packet(code, 0, data), std::move(label)};
  };
  if (const auto* write_line = std::get_if<WriteLine>(&command)) {
    return TextRun{write_line->index, {write_line->text}};
  }
  if (const auto* write_lines = std::get_if<WriteLines>(&command)) {
    return TextRun{kFirstVariable, write_lines->texts};
  }
  if (std::holds_alternative<ClearLines>(command)) {
    return TextRun{kFirstVariable, std::vector<std::string>(kBlankCount)};
  }
  if (const auto* brightness = std::get_if<SetBrightness>(&command)) {
    const std::uint8_t data[] = {brightness->percent, protocol::kBrightnessTrailer};
    return single_frame(protocol::kBrightnessCommand, data, "brightness");
  }
  if (std::holds_alternative<DisplayOff>(command)) {
    return single_frame(protocol::kDisplayCommand, protocol::kDisplayOffData, "display off");
  }
  return single_frame(protocol::kDisplayCommand, protocol::kDisplayOnData, "display on");
}

}  // namespace lumenctl
