// A small, table-driven command-line parser: the grammar is data, and the help, usage and error
// texts are rendered from the same data. It knows nothing of the program that uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cli {

/// What an option does when it is given.
enum class OptionKind { kValue, kFlag, kHelp, kVersion };

/// An inclusive range of accepted integers.
struct IntegerRange {
  std::int64_t min = 0;
  std::int64_t max = 0;
};

/// One option: `--long`, optionally `-s`, taking a value or acting as a flag. A given flag
/// is matched with the value "true".
struct OptionDef {
  std::string_view id;
  char short_name = 0;
  std::string_view long_name;
  std::string_view value_name;
  std::string_view help;
  std::optional<std::string_view> default_value;
  OptionKind kind = OptionKind::kValue;
  /// Accepted before and after a subcommand name, and listed in every subcommand's help.
  bool global = false;
  /// With a range, the value must be a decimal integer within it.
  std::optional<IntegerRange> range;
};

/// One positional argument; with a range it must be a decimal integer within it.
struct PositionalDef {
  std::string_view id;
  std::string_view value_name;
  std::string_view help;
  bool required = true;
  bool repeatable = false;
  std::optional<IntegerRange> range;
};

/// A command: its name, its options and positional arguments, and its subcommands.
struct CommandDef {
  std::string_view name;
  std::string_view about;
  std::string_view version;
  std::vector<OptionDef> options;
  std::vector<PositionalDef> positionals;
  std::vector<CommandDef> subcommands;
  bool subcommand_required = false;
  /// Adds a `help` subcommand that prints the help of this command or of a subcommand.
  bool help_subcommand = false;
  /// A run without any argument prints the help on standard error with status 2.
  bool help_without_arguments = false;
};

/// The about text of the built-in `help` subcommand.
inline constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

/// The name of the built-in `help` subcommand.
inline constexpr std::string_view kHelpSubcommandName = "help";

/// A long-only `--help` that prints the help of the command it belongs to.
OptionDef help_option();

/// `-V, --version`, which prints the program's name and version.
OptionDef version_option();

/// A subcommand's name and about text.
struct SubcommandEntry {
  std::string_view name;
  std::string_view about;
};

/// Every subcommand that `command` accepts, in the order its help lists them: its own, then the
/// built-in `help` when it has one.
std::vector<SubcommandEntry> subcommand_entries(const CommandDef& command);

/// The subcommand of `command` called `name`, or nullptr; the built-in `help` is not one.
const CommandDef* find_subcommand(const CommandDef& command, std::string_view name);

/// One given value, by the id of its option or positional argument.
struct MatchedValue {
  std::string_view id;
  std::string value;
};

/// What was given for one command, and for the subcommand chosen under it.
struct Matches {
  std::vector<MatchedValue> values;
  std::string subcommand_name;
  /// Empty, or the one chosen subcommand's matches.
  std::vector<Matches> subcommand;

  /// The first value given for `id`, if any.
  const std::string* value_of(std::string_view id) const;
  /// Every value given for `id`, in command-line order.
  std::vector<std::string> values_of(std::string_view id) const;
};

/// The parser's decision to end the process: help, version or a usage error.
struct ParseExit {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

/// Parses the arguments after the program's own path. `program` names the program in usage
/// lines; when it is empty, the root command's name does. Global options' values are stored with
/// the top-level matches; defaults fill in last.
std::variant<Matches, ParseExit> parse_command_line(const CommandDef& root,
                                                    std::string_view program,
                                                    const std::vector<std::string>& args);

/// Parses the arguments, or prints the help, version or usage error on its stream and ends the
/// process with its status.
Matches parse_or_exit(const CommandDef& root, std::string_view program,
                      const std::vector<std::string>& args);

/// A usage error rendered against `root`, with status 2, as the parser reports its own.
ParseExit usage_error(const CommandDef& root, std::string_view program, std::string_view message);

}  // namespace cli
