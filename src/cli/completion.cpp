#include "cli/completion.h"

#include <fmt/format.h>

#include <iterator>
#include <vector>

namespace cli {
namespace {

// The words that name an option: "--long", then "-s" where it has a short name.
void append_option_words(std::vector<std::string>& words, const OptionDef& option) {
  words.push_back(fmt::format("--{}", option.long_name));
  if (option.short_name != 0) {
    words.push_back(fmt::format("-{}", option.short_name));
  }
}

// The options a command accepts, in the order its help lists them.
std::string option_words(const CommandChain& chain) {
  std::vector<std::string> words;
  for (const OptionDef* option : visible_options(chain)) {
    append_option_words(words, *option);
  }
  return fmt::format("{}", fmt::join(words, " "));
}

// Every word, at any level, that takes the next word as its value.
std::string value_option_words(const CommandDef& command) {
  std::vector<std::string> words;
  for (const OptionDef& option : command.options) {
    if (option.kind == OptionKind::kValue) {
      append_option_words(words, option);
    }
  }
  for (const CommandDef& sub : command.subcommands) {
    const std::string more = value_option_words(sub);
    if (!more.empty()) {
      words.push_back(more);
    }
  }
  return fmt::format("{}", fmt::join(words, " | "));
}

std::string subcommand_words(const CommandDef& command) {
  std::vector<std::string_view> words;
  for (const SubcommandEntry& entry : subcommand_entries(command)) {
    words.push_back(entry.name);
  }
  return fmt::format("{}", fmt::join(words, " "));
}

// The shell test for "more positional values may follow": always for a repeatable one,
// otherwise while fewer than the command's count have been given.
std::string values_may_follow(const CommandDef& command) {
  std::size_t count = 0;
  for (const PositionalDef& positional : command.positionals) {
    if (positional.repeatable) {
      return "more_values=1";
    }
    ++count;
  }
  return count == 0 ? "more_values=0" : fmt::format("((positionals < {})) && more_values=1", count);
}

// What may be offered under one subcommand (or none, for the pattern ""): its options, the
// subcommand names that may follow when `subcommands_guard` holds, and whether positional
// values may follow.
struct Branch {
  std::string pattern;
  std::string options;
  std::string subcommands;
  std::string subcommands_guard;
  std::string values;
};

void append_branch(std::string& out, const Branch& branch) {
  fmt::format_to(std::back_inserter(out), "        {})\n            options=\"{}\"\n",
                 branch.pattern, branch.options);
  if (!branch.subcommands.empty()) {
    fmt::format_to(std::back_inserter(out), "            {}subcommands=\"{}\"\n",
                   branch.subcommands_guard, branch.subcommands);
  }
  fmt::format_to(std::back_inserter(out), "            {}\n            ;;\n", branch.values);
}

std::string branches(const CommandDef& root) {
  std::string out;
  append_branch(
      out, {"\"\"", option_words({&root}), subcommand_words(root), "", values_may_follow(root)});
  for (const CommandDef& sub : root.subcommands) {
    append_branch(out, {std::string(sub.name), option_words({&root, &sub}), subcommand_words(sub),
                        "", values_may_follow(sub)});
  }
  if (root.help_subcommand) {
    // `help NAME`: one subcommand name, and nothing after it.
    append_branch(out, {std::string(kHelpSubcommandName), "", subcommand_words(root),
                        "((positionals == 0)) && ", "more_values=0"});
  }
  out += "        *)\n            return 0\n            ;;\n";
  return out;
}

// The step of the walk that takes the first value-like word as the subcommand.
constexpr std::string_view kSubcommandStep = R"(        elif [[ -z $command ]]; then
            command=$word
            only_values=0
)";

constexpr std::string_view kScript =
    R"(# bash completion for {name}, generated from its command-line grammar.

_{function}() {{
    local cur words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        # Keeps HOST:PORT and --option=VALUE whole instead of splitting them at ':' and '='.
        _init_completion -n =: || return
    else
        words=("${{COMP_WORDS[@]}}")
        cword=$COMP_CWORD
        cur=${{words[cword]}}
    fi

    # The words before the cursor: the subcommand, how many values it has been given, whether
    # "--" has ended its options, and whether the word being completed is an option's value.
    local command="" positionals=0 only_values=0 value_next=0 i word
    for ((i = 1; i < cword; i++)); do
        word=${{words[i]}}
        if ((value_next)); then
            value_next=0
        elif ((!only_values)) && [[ $word == -- ]]; then
            only_values=1
        elif ((!only_values)) && [[ $word == -?* ]]; then
            case $word in
                {value_options}) value_next=1 ;;
            esac
{subcommand_step}        else
            ((positionals++))
        fi
    done
    ((value_next)) && return 0

    local options="" subcommands="" more_values=0
    case $command in
{branches}    esac

    if ((!only_values)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -n $subcommands ]]; then
        COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
    elif ((!only_values && !more_values)); then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
}} &&
    complete -F _{function} {name}
)";

}  // namespace

std::string bash_completion(const CommandDef& root) {
  std::string function(root.name);
  for (char& c : function) {
    if (c == '-') {
      c = '_';
    }
  }
  const std::string value_options = value_option_words(root);
  return fmt::format(kScript, fmt::arg("name", root.name), fmt::arg("function", function),
                     fmt::arg("value_options", value_options.empty() ? "''" : value_options),
                     fmt::arg("subcommand_step", takes_subcommands(root) ? kSubcommandStep : ""),
                     fmt::arg("branches", branches(root)));
}

}  // namespace cli
