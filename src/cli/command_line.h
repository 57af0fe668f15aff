// A small, table-driven command-line parser. It reads the arguments against a grammar
// (cli/grammar.h) into plain data: the values given, or the reason the run stops here (help,
// version or a usage error) with the facts of it. Only the edge, parse_or_exit, renders that
// reason into the help, usage and error texts of the same grammar. It knows nothing of the
// program that uses it.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cli/grammar.h"

namespace cli {

/// One given value, by the id of its option or positional argument.
struct MatchedValue {
  std::string_view id;
  /// The text given; for a value with a range, the integer in plain decimal.
  std::string value;
  /// For a value with a range, the integer that the parser checked against it.
  std::optional<std::int64_t> integer;
};

/// What was given for one command, and for the subcommand chosen under it.
struct Matches {
  std::vector<MatchedValue> values;
  std::string subcommand_name;
  /// Empty, or the one chosen subcommand's matches.
  std::vector<Matches> subcommand;

  /// The first value given for `id`, if any.
  const MatchedValue* find(std::string_view id) const;
  /// The first value given for `id` as text, if any.
  const std::string* value_of(std::string_view id) const;
  /// Every value given for `id`, in command-line order.
  std::vector<std::string> values_of(std::string_view id) const;
  /// The first value given for `id` as the integer the parser checked, if any: for an option
  /// or positional argument with a range that T holds, such as `integer_of<std::uint8_t>` for
  /// one of 0 to 255. Any other is a fault of the grammar, and panics.
  template <std::integral T>
  std::optional<T> integer_of(std::string_view id) const;
};

/// Panics for `integer_of` on a value without a range, or with one that its type cannot hold.
[[noreturn]] void integer_type_mismatch(const MatchedValue& matched);

template <std::integral T>
std::optional<T> Matches::integer_of(std::string_view id) const {
  const MatchedValue* matched = find(id);
  if (matched == nullptr) {
    return std::nullopt;
  }
  if (!matched->integer || !std::in_range<T>(*matched->integer)) {
    integer_type_mismatch(*matched);
  }
  return static_cast<T>(*matched->integer);
}

/// The usage errors that a parse finds.
enum class UsageErrorKind {
  kInvalidUtf8,             ///< an argument is not valid UTF-8
  kUnexpectedArgument,      ///< an option no command here has, or a word no positional takes
  kInvalidValue,            ///< a value with a range that is no decimal integer
  kValueOutOfRange,         ///< a value with a range outside it
  kRepeatedOption,          ///< an option given a second time
  kUnexpectedValue,         ///< a value given to an option that takes none
  kMissingValue,            ///< an option that takes a value, given without one
  kUnrecognizedSubcommand,  ///< a word where a subcommand's name belongs that names none
  kMissingArguments,        ///< required positional arguments that were not given
  kConflict,                ///< positional arguments beside an option that stands in their place
  kMissingSubcommand,       ///< a command that requires a subcommand, given none
};

/// The facts of a usage error, from which its message is rendered.
struct UsageError {
  UsageErrorKind kind = UsageErrorKind::kUnexpectedArgument;
  /// The argument or the value as given.
  std::string argument;
  /// The option concerned, if one is.
  const OptionDef* option = nullptr;
  /// The positional argument concerned, if one is.
  const PositionalDef* positional = nullptr;
  /// Why the value is no integer, for kInvalidValue.
  std::string reason;
  /// The value read, in decimal, for kValueOutOfRange.
  std::string number;
  /// The required positional arguments not given, for kMissingArguments.
  std::vector<const PositionalDef*> missing;
};

/// Why a parse ends the run instead of giving its values.
enum class StopKind {
  kHelp,         ///< --help or `help [NAME...]`: the help of the chain's last command
  kHelpOfHelp,   ///< `help help`: the help of the built-in help subcommand
  kVersion,      ///< -V or --version
  kNoArguments,  ///< no argument at all, where that shows the help as an error
  kUsageError,
};

/// A parse that ends the run: what ends it, the commands from the top level down to the one
/// concerned, and for a usage error its facts.
struct ParseStop {
  StopKind kind = StopKind::kUsageError;
  CommandChain chain;
  UsageError error;
};

/// Parses the arguments after the program's own path. Global options' values are stored with
/// the top-level matches; defaults fill in last.
std::variant<Matches, ParseStop> parse_command_line(const CommandDef& root,
                                                    const std::vector<std::string>& args);

/// What the run prints when a parse stops it, where, and the status it ends with.
struct StopOutput {
  int status = 0;
  bool to_stderr = false;
  std::string text;
};

/// The help, version or usage error text of a stop. `program` names the program in usage lines;
/// when it is empty, the root command's name does.
StopOutput render_stop(const ParseStop& stop, std::string_view program);

/// A usage error as its text shows it, part by part, so that a program can compose a text of
/// its own from them: the message after "error: ", the usage lines of the command concerned,
/// and the hint that closes the text.
struct UsageErrorParts {
  std::string message;
  std::string usage;
  /// False where the message names the argument concerned already: the text leaves out the
  /// usage lines.
  bool shows_usage = true;
  std::string_view hint;
};

/// The parts of a stop's usage error. `program` names the program in usage lines; when it is
/// empty, the root command's name does.
UsageErrorParts usage_error_parts(const ParseStop& stop, std::string_view program);

/// "error: MESSAGE", then the usage lines where it shows them, then the hint, a blank line
/// between each two.
std::string render_usage_error(const UsageErrorParts& parts);

/// A usage error of the caller's own words, rendered against `root` as the parser's are.
std::string usage_error_text(const CommandDef& root, std::string_view program,
                             std::string_view message);

/// Parses the arguments, or prints the help, version or usage error on its stream and ends the
/// process with its status.
Matches parse_or_exit(const CommandDef& root, std::string_view program,
                      const std::vector<std::string>& args);

}  // namespace cli
