/*
 * Flattens a command grammar into the lists from which the fish and zsh generators print their
 * scripts. Queries on a CompletionBranch answer for one place on the line; those on the root walk
 * the whole command tree through the recursive append_ helpers, a command before its subcommands,
 * collecting into one vector. Nothing is cached, so a query reads the grammar anew when called.
 * Some results hold pointers into the grammar, so the CommandDef must outlive them.
 */
#include "cli/completion_model.h"

#include "text/format.h"

#include <algorithm>
#include <utility>

namespace cli {
namespace {

// Keeps duplicates: a word defined by two commands is listed twice, which the fish script's
// `contains` test tolerates.
void append_value_option_words(std::vector<std::string>& words, const CommandDef& command) {
  for (const OptionDef& option : command.options) {
    if (option.kind == OptionKind::kValue) {
      for (std::string& word : option_words(option)) {
        words.push_back(std::move(word));
      }
    }
  }
  for (const CommandDef& sub : command.subcommands) {
    append_value_option_words(words, sub);
  }
}

void append_file_options(std::vector<const OptionDef*>& options, const CommandDef& command) {
  for (const OptionDef& option : command.options) {
    if (option.kind == OptionKind::kValue && option.file_path) {
      // Takes the address of the grammar's own element, so the loop has to bind by reference; a
      // copy would leave a dangling pointer.
      options.push_back(&option);
    }
  }
  for (const CommandDef& sub : command.subcommands) {
    append_file_options(options, sub);
  }
}

// Passes itself as the predicate to descend; a command without subcommands ends the recursion, as
// any_of is false on an empty range.
bool positional_files(const CommandDef& command) {
  return std::any_of(command.positionals.begin(), command.positionals.end(),
                     [](const PositionalDef& positional) { return positional.file_path; }) ||
         std::any_of(command.subcommands.begin(), command.subcommands.end(), positional_files);
}

void append_instead_options(std::vector<const OptionDef*>& options, const CommandDef& command) {
  for (const OptionDef& option : command.options) {
    if (option.instead_of_positionals) {
      options.push_back(&option);
    }
  }
  for (const CommandDef& sub : command.subcommands) {
    append_instead_options(options, sub);
  }
}

void append_once_options(std::vector<OnceOption>& options, const CommandDef& command) {
  for (const OptionDef& option : command.options) {
    if (option.kind != OptionKind::kValue && option.kind != OptionKind::kFlag) {
      continue;
    }
    std::vector<std::string> words = option_words(option);
    // Two options are the same only if all their words match, so one "--port" with "-p" and
    // another without it both stay. Of equal ones the first met wins, with its `global` flag, and
    // the root's come first.
    const bool known = std::any_of(options.begin(), options.end(),
                                   [&](const OnceOption& once) { return once.words == words; });
    if (!known) {
      options.push_back({option_patterns(option), std::move(words), option.global});
    }
  }
  for (const CommandDef& sub : command.subcommands) {
    append_once_options(options, sub);
  }
}

void append_run_ending_patterns(std::vector<std::string>& patterns, const CommandDef& command) {
  for (const OptionDef& option : command.options) {
    if (option.kind != OptionKind::kHelp && option.kind != OptionKind::kVersion) {
      continue;
    }
    for (std::string& pattern : option_patterns(option)) {
      // Commands may repeat the same help option; dropping repeats keeps the fish script's single
      // `case` line short.
      if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end()) {
        patterns.push_back(std::move(pattern));
      }
    }
  }
  for (const CommandDef& sub : command.subcommands) {
    append_run_ending_patterns(patterns, sub);
  }
}

}  // namespace

std::vector<CompletionBranch> completion_branches(const CommandDef& root) {
  std::vector<CompletionBranch> branches;
  // The top level must stay first: the zsh generator takes front() as the top level and loops over
  // the rest as subcommands.
  branches.push_back(
      {"", visible_options({&root}), subcommand_entries(root), root.positionals, false});
  for (const CommandDef& sub : root.subcommands) {
    branches.push_back({sub.name, visible_options({&root, &sub}), subcommand_entries(sub),
                        sub.positionals, false});
  }
  if (root.help_subcommand) {
    // With no positionals its value_limit is 0, so the names offered here are the root's
    // subcommands alone.
    branches.push_back({kHelpSubcommandName, {}, subcommand_entries(root), {}, true});
  }
  return branches;
}

std::optional<std::size_t> value_limit(const CompletionBranch& branch) {
  for (const PositionalDef& positional : branch.positionals) {
    if (positional.repeatable) {
      return std::nullopt;
    }
  }
  // Zero is a real answer, distinct from nullopt: fish prints no value rule for 0, but an
  // unconditional one for nullopt.
  return branch.positionals.size();
}

std::optional<std::size_t> rest_after(const CompletionBranch& branch) {
  for (std::size_t at = 0; at < branch.positionals.size(); ++at) {
    if (branch.positionals[at].takes_rest) {
      // Counts values already given: if the second positional (at = 1) takes the rest, the result
      // is 2, and fish tests `$positionals -ge 2` after counting a word.
      return at + 1;
    }
  }
  return std::nullopt;
}

std::vector<const OptionDef*> instead_options(const CompletionBranch& branch) {
  std::vector<const OptionDef*> options;
  for (const OptionDef* option : branch.options) {
    if (option->instead_of_positionals) {
      options.push_back(option);
    }
  }
  return options;
}

std::vector<const OptionDef*> instead_options(const CommandDef& root) {
  std::vector<const OptionDef*> options;
  append_instead_options(options, root);
  return options;
}

std::vector<std::string> option_words(const OptionDef& option) {
  // The long form always comes first; append_once_options compares these vectors element by
  // element and relies on that order.
  std::vector<std::string> words{fmt::format("--{}", option.long_name)};
  if (option.short_name != 0) {
    words.push_back(fmt::format("-{}", option.short_name));
  }
  return words;
}

std::vector<std::string> option_patterns(const OptionDef& option) {
  std::vector<std::string> patterns{fmt::format("--{}", option.long_name)};
  if (option.kind == OptionKind::kValue) {
    patterns.push_back(fmt::format("--{}=*", option.long_name));
  }
  if (option.short_name != 0) {
    // For a value option "port" with short name 'p' the result is "--port", "--port=*", "-p*", the
    // last matching both "-p" and "-p80".
    patterns.push_back(fmt::format("-{}*", option.short_name));
  }
  return patterns;
}

std::vector<std::string> value_option_words(const CommandDef& root) {
  std::vector<std::string> words;
  append_value_option_words(words, root);
  return words;
}

std::vector<std::string> file_option_words(const CommandDef& root) {
  std::vector<std::string> words;
  for (const OptionDef* option : file_options(root)) {
    for (std::string& word : option_words(*option)) {
      words.push_back(std::move(word));
    }
  }
  return words;
}

std::vector<const OptionDef*> file_options(const CommandDef& root) {
  std::vector<const OptionDef*> options;
  append_file_options(options, root);
  return options;
}

bool takes_files(const CommandDef& root) {
  return !file_options(root).empty() || positional_files(root);
}

std::vector<FilePlace> file_places(const CompletionBranch& branch) {
  std::vector<FilePlace> places;
  for (std::size_t at = 0; at < branch.positionals.size(); ++at) {
    if (branch.positionals[at].file_path) {
      // `at` is zero-based, so it equals the number of values given before this one: a plain file
      // at 0 and a repeatable one at 1 become `= 0` and `-ge 1` in fish.
      places.push_back({at, branch.positionals[at].repeatable});
    }
  }
  return places;
}

std::vector<OnceOption> once_options(const CommandDef& root) {
  std::vector<OnceOption> options;
  append_once_options(options, root);
  return options;
}

std::vector<std::string> run_ending_patterns(const CommandDef& root) {
  std::vector<std::string> patterns;
  append_run_ending_patterns(patterns, root);
  return patterns;
}

std::string function_name(std::string_view program) {
  std::string name(program);
  for (char& c : name) {
    // Only '-' is replaced, so "my-tool" gives "my_tool"; other characters pass through unchanged.
    if (c == '-') {
      c = '_';
    }
  }
  return name;
}

}  // namespace cli
