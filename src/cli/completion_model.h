// What the shell completion scripts offer at each place of a command line, drawn from the
// grammar's rules, so that every shell's script agrees with the parser and with the others.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/grammar.h"

namespace cli {

/// The words a script may offer under one subcommand, or under none.
struct CompletionBranch {
  /// The subcommand's name; empty at the top level, before any subcommand is given.
  std::string_view name;
  /// The options accepted there, as its help lists them; none after the built-in `help`.
  std::vector<const OptionDef*> options;
  /// The subcommand names that may come next, with their about texts.
  std::vector<SubcommandEntry> subcommands;
  /// The positional values accepted there, in order.
  std::vector<PositionalDef> positionals;
  /// True under the built-in `help`, which takes one subcommand name and nothing after it.
  bool help = false;
};

/// The top level, then each subcommand of `root`, then the built-in `help` when it has one.
std::vector<CompletionBranch> completion_branches(const CommandDef& root);

/// How many positional values a branch takes, or nothing when a repeatable one takes any number.
std::optional<std::size_t> value_limit(const CompletionBranch& branch);

/// How many positional values a branch takes before every later word is a value as it stands
/// (the place of its positional that takes the rest, plus one), or nothing without one.
std::optional<std::size_t> rest_after(const CompletionBranch& branch);

/// The branch's options that stand in place of its positional values: given, none may follow.
std::vector<const OptionDef*> instead_options(const CompletionBranch& branch);

/// Every option, at any level of `root`, that stands in place of its command's positional values.
std::vector<const OptionDef*> instead_options(const CommandDef& root);

/// The words that name an option: "--long", then "-s" where it has a short name.
std::vector<std::string> option_words(const OptionDef& option);

/// Glob patterns that match the words giving `option`: "--long", "--long=*" for one that takes a
/// value, and "-s*" where it has a short name (alone, or with its value in the same word).
std::vector<std::string> option_patterns(const OptionDef& option);

/// Every word, at any level of `root`, that takes the next word as its value.
std::vector<std::string> value_option_words(const CommandDef& root);

/// Every word, at any level of `root`, that takes a file's path as the next word.
std::vector<std::string> file_option_words(const CommandDef& root);

/// Every option, at any level of `root`, whose value is a file's path.
std::vector<const OptionDef*> file_options(const CommandDef& root);

/// True when a value somewhere in `root`, an option's or a positional one, is a file's path: its
/// scripts then offer file names there.
bool takes_files(const CommandDef& root);

/// A place among a branch's positional values that takes a file's path: the value at `at`, and
/// with `onward` (a repeatable one) every value after it too.
struct FilePlace {
  std::size_t at = 0;
  bool onward = false;
};

/// The places of the branch's positional values that take files' paths, in order.
std::vector<FilePlace> file_places(const CompletionBranch& branch);

/// An option that the parser takes once: the scripts note it where it is given and offer its
/// words no more, in either form.
struct OnceOption {
  /// The patterns of the words that give it (see `option_patterns`).
  std::vector<std::string> patterns;
  /// The words that name it (see `option_words`).
  std::vector<std::string> words;
  /// Given before a subcommand, it counts after it too; the others are their command's own.
  bool global = false;
};

/// Every option, at any level of `root`, that takes a value or is a flag, each set of words
/// once; `--help` and `--version` end the run instead (see `run_ending_patterns`).
std::vector<OnceOption> once_options(const CommandDef& root);

/// The patterns of the words that end the run where an option may stand, at any level of
/// `root`: those of `--help` and `--version`. Nothing is offered after one.
std::vector<std::string> run_ending_patterns(const CommandDef& root);

/// A program's name as part of a shell function's name: '-' becomes '_'.
std::string function_name(std::string_view program);

}  // namespace cli
