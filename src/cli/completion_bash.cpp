#include "cli/completion.h"
#include "cli/completion_model.h"

#include <fmt/format.h>

#include <iterator>
#include <vector>

namespace cli {
namespace {

std::string option_list(const CompletionBranch& branch) {
  std::vector<std::string> words;
  for (const OptionDef* option : branch.options) {
    for (std::string& word : option_words(*option)) {
      words.push_back(std::move(word));
    }
  }
  return fmt::format("{}", fmt::join(words, " "));
}

std::string subcommand_list(const CompletionBranch& branch) {
  std::vector<std::string_view> words;
  for (const SubcommandEntry& entry : branch.subcommands) {
    words.push_back(entry.name);
  }
  return fmt::format("{}", fmt::join(words, " "));
}

// The shell test for "more positional values may follow": always for a repeatable one,
// otherwise while fewer than the branch's count have been given.
std::string values_may_follow(const CompletionBranch& branch) {
  const std::optional<std::size_t> limit = value_limit(branch);
  if (!limit) {
    return "more_values=1";
  }
  return *limit == 0 ? "more_values=0"
                     : fmt::format("((positionals < {})) && more_values=1", *limit);
}

// What may be offered under one branch: its options, the subcommand names that may follow
// (after `help`, only in place of its first value), and whether positional values may follow.
void append_branch(std::string& out, const CompletionBranch& branch) {
  fmt::format_to(std::back_inserter(out), "        {})\n            options=\"{}\"\n",
                 branch.name.empty() ? "\"\"" : branch.name, option_list(branch));
  if (!branch.subcommands.empty()) {
    fmt::format_to(std::back_inserter(out), "            {}subcommands=\"{}\"\n",
                   branch.help ? "((positionals == 0)) && " : "", subcommand_list(branch));
  }
  fmt::format_to(std::back_inserter(out), "            {}\n            ;;\n",
                 values_may_follow(branch));
}

std::string branches(const CommandDef& root) {
  std::string out;
  for (const CompletionBranch& branch : completion_branches(root)) {
    append_branch(out, branch);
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
  const std::vector<std::string> value_options = value_option_words(root);
  return fmt::format(
      kScript, fmt::arg("name", root.name), fmt::arg("function", function_name(root.name)),
      fmt::arg("value_options",
               value_options.empty() ? "''" : fmt::format("{}", fmt::join(value_options, " | "))),
      fmt::arg("subcommand_step", takes_subcommands(root) ? kSubcommandStep : ""),
      fmt::arg("branches", branches(root)));
}

}  // namespace cli
