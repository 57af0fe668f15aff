// lumenctl's panel commands as records, read from a parse of its grammar, and what each one
// sends: a run of texts for consecutive variables, or a single frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "link/exchange_rules.h"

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
std::string missing_value_message(std::string_view id);

/// The panel command that a parse of lumenctl's grammar chose, from its top-level matches; or
/// the message of the usage error when the matches lack what the command requires.
std::variant<PanelCommand, std::string> panel_command(const cli::Matches& top);

/// The texts of a text command, written to consecutive variables from `start`.
struct TextRun {
  std::uint8_t start = kFirstVariable;
  std::vector<std::string> texts;
};

/// What a command sends: the run of texts of write-line, write-lines and clear-lines, or the one
/// frame of set-brightness, display-off and display-on.
std::variant<TextRun, LabelledFrame> command_frames(const PanelCommand& command);
