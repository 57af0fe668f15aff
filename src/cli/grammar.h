// A command line's grammar as data: commands, their options, positional arguments and
// subcommands, and the rules that say what each command accepts. The parser, the help and the
// generated completion scripts and manual pages all read these rules, so they never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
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
  /// Given, the command takes no positional arguments: the option stands in their place, and
  /// the usage shows it as a form of its own.
  bool instead_of_positionals = false;
  /// The value is a file's path: completion offers the names of files there.
  bool file_path = false;
};

/// One positional argument; with a range it must be a decimal integer within it.
struct PositionalDef {
  std::string_view id;
  std::string_view value_name;
  std::string_view help;
  bool required = true;
  bool repeatable = false;
  std::optional<IntegerRange> range;
  /// From this argument on, every argument is a positional value as it stands: options and "--"
  /// after it belong to another program's command line.
  bool takes_rest = false;
  /// The value is a file's path: completion offers the names of files there.
  bool file_path = false;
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
  /// The widest line of the help's Commands, Arguments and Options sections: a text that would
  /// run past it is wrapped at spaces, its further lines indented to where it began. 0 leaves
  /// every line whole. Read from the top-level command, for its subcommands' help too.
  std::size_t help_width = 0;
};

/// A long-only `--help` that prints the help of the command it belongs to.
OptionDef help_option();

/// `-V, --version`, which prints the program's name and version.
OptionDef version_option();

/// The name of the built-in `help` subcommand.
inline constexpr std::string_view kHelpSubcommandName = "help";

/// What the built-in `help` subcommand does, in the words that the help lists beside its name,
/// the manual page and the shells' completion menus too.
inline constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";

/// The value name of the built-in `help` subcommand's arguments, which name subcommands: `help`
/// alone prints the command's help, `help NAME` that of its subcommand NAME.
inline constexpr std::string_view kHelpSubcommandValueName = "COMMAND";

/// A subcommand's name and about text.
struct SubcommandEntry {
  std::string_view name;
  std::string_view about;
};

/// True when a word that is no option names a subcommand (its own or the built-in `help`)
/// rather than a positional value.
bool takes_subcommands(const CommandDef& command);

/// Every subcommand that `command` accepts, in the order its help lists them: its own, then the
/// built-in `help` when it has one.
std::vector<SubcommandEntry> subcommand_entries(const CommandDef& command);

/// The subcommand of `command` called `name`, or nullptr; the built-in `help` is not one.
const CommandDef* find_subcommand(const CommandDef& command, std::string_view name);

/// The commands from the top level down to one of its subcommands (or to itself).
using CommandChain = std::vector<const CommandDef*>;

/// True when the last command of the chain accepts `option`, one of those of `chain[level]`: it
/// accepts all of its own options, and the global ones of the commands above it.
bool accepts_option(const CommandChain& chain, std::size_t level, const OptionDef& option);

/// The options the last command of the chain accepts, global ones first, as its help lists
/// them.
std::vector<const OptionDef*> visible_options(const CommandChain& chain);

}  // namespace cli
