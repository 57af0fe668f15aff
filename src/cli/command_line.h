// A small, table-driven command-line parser: it reads the arguments against a grammar
// (cli/grammar.h) and ends with the help, usage and error texts rendered from the same grammar.
// It knows nothing of the program that uses it.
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
