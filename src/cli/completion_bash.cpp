#include "cli/completion.h"
#include "cli/completion_model.h"

#include "text/format.h"
#include "text/join.h"

#include <algorithm>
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
  return text::join(words, " ");
}

std::string subcommand_list(const CompletionBranch& branch) {
  std::vector<std::string_view> words;
  for (const SubcommandEntry& entry : branch.subcommands) {
    words.push_back(entry.name);
  }
  return text::join(words, " ");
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

// The shell test for "the value at the cursor is a file's path", or nothing where none is.
std::string file_value_test(const CompletionBranch& branch) {
  std::vector<std::string> tests;
  for (const FilePlace& place : file_places(branch)) {
    tests.push_back(fmt::format("positionals {} {}", place.onward ? ">=" : "==", place.at));
  }
  return tests.empty()
             ? ""
             : fmt::format("            (({})) && file_value=1\n", text::join(tests, " || "));
}

// What may be offered under one branch: its options, the subcommand names that may follow
// (after `help`, only in place of its first value), whether positional values may follow (none
// once an option that stands in their place was given), and whether the next is a file's path.
void append_branch(std::string& out, const CompletionBranch& branch) {
  fmt::format_to(std::back_inserter(out), "        {})\n            options=\"{}\"\n",
                 branch.name.empty() ? "\"\"" : branch.name, option_list(branch));
  if (!branch.subcommands.empty()) {
    fmt::format_to(std::back_inserter(out), "            {}subcommands=\"{}\"\n",
                   branch.help ? "((positionals == 0)) && " : "", subcommand_list(branch));
  }
  fmt::format_to(std::back_inserter(out), "            {}\n", values_may_follow(branch));
  if (!instead_options(branch).empty()) {
    out += "            ((no_values)) && more_values=0\n";
  }
  out += file_value_test(branch);
  out += "            ;;\n";
}

std::string branches(const CommandDef& root) {
  std::string out;
  for (const CompletionBranch& branch : completion_branches(root)) {
    append_branch(out, branch);
  }
  out += "        *)\n            return 0\n            ;;\n";
  return out;
}

// The step of the walk that notes an option standing in place of the positional values.
std::string instead_step(const CommandDef& root) {
  std::vector<std::string> patterns;
  for (const OptionDef* option : instead_options(root)) {
    for (std::string& pattern : option_patterns(*option)) {
      patterns.push_back(std::move(pattern));
    }
  }
  if (patterns.empty()) {
    return "";
  }
  return fmt::format(
      "            case $word in\n                {}) no_values=1 ;;\n            esac\n",
      text::join(patterns, " | "));
}

// The step of the walk that notes the options given, whose words are offered no more (the global
// ones' in `globals` too, which a subcommand keeps), and that offers nothing after one that ends
// the run.
std::string given_step(const CommandDef& root) {
  std::string cases;
  const std::vector<std::string> ending = run_ending_patterns(root);
  if (!ending.empty()) {
    fmt::format_to(std::back_inserter(cases), "                {}) return 0 ;;\n",
                   text::join(ending, " | "));
  }
  const bool subcommands = takes_subcommands(root);
  for (const OnceOption& option : once_options(root)) {
    const std::string words = fmt::format("\" {}\"", text::join(option.words, " "));
    fmt::format_to(std::back_inserter(cases), "                {}) given+={}{} ;;\n",
                   text::join(option.patterns, " | "), words,
                   option.global && subcommands ? " globals+=" + words : "");
  }
  return cases.empty() ? "" : fmt::format("            case $word in\n{}            esac\n", cases);
}

// The step of the walk after a positional value: from a positional that takes the rest of the
// line on, every word is a value, options and "--" included.
std::string rest_step(const CommandDef& root) {
  std::string cases;
  for (const CompletionBranch& branch : completion_branches(root)) {
    if (const std::optional<std::size_t> after = rest_after(branch)) {
      fmt::format_to(std::back_inserter(cases),
                     "                {}) ((positionals >= {})) && only_values=1 ;;\n",
                     branch.name.empty() ? "\"\"" : branch.name, *after);
    }
  }
  return cases.empty() ? ""
                       : fmt::format("            case $command in\n{}            esac\n", cases);
}

// The step of the walk that notes an option whose value is next: 2 for a file's path, 1 for
// another value.
std::string value_step(const CommandDef& root) {
  const std::vector<std::string> files = file_option_words(root);
  std::vector<std::string> others;
  for (std::string& word : value_option_words(root)) {
    if (std::find(files.begin(), files.end(), word) == files.end()) {
      others.push_back(std::move(word));
    }
  }
  std::string out;
  if (!files.empty()) {
    fmt::format_to(std::back_inserter(out), "                {}) value_next=2 ;;\n",
                   text::join(files, " | "));
  }
  fmt::format_to(std::back_inserter(out), "                {}) value_next=1 ;;\n",
                 others.empty() ? "''" : text::join(others, " | "));
  return out;
}

// What is offered where the word being completed is an option's value: nothing, but for a
// file's path, given as the next word or in the option's own word after "=".
std::string value_end(const CommandDef& root) {
  const std::vector<const OptionDef*> files = file_options(root);
  if (files.empty()) {
    return "    ((value_next)) && return 0\n";
  }
  std::vector<std::string> patterns;
  patterns.reserve(files.size());
  for (const OptionDef* option : files) {
    patterns.push_back(fmt::format("--{}=*", option->long_name));
  }
  return fmt::format(
      "    if ((value_next)); then\n"
      "        ((value_next == 2)) && _{0}_files\n"
      "        return 0\n"
      "    fi\n"
      "    if ((!only_values)); then\n"
      "        case $cur in\n"
      "            {1})\n"
      "                cur=${{cur#*=}}\n"
      "                _{0}_files\n"
      "                return 0\n"
      "                ;;\n"
      "        esac\n"
      "    fi\n",
      function_name(root.name), text::join(patterns, " | "));
}

// The names of files and folders for the word being completed, with the bash-completion
// library's _filedir where it is loaded, which quotes them for readline as the user types them.
constexpr std::string_view kFilesFunction =
    R"(# The files and folders whose names begin with the word being completed.
_{function}_files() {{
    if declare -F _filedir >/dev/null 2>&1; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}}

)";

// The step of the walk that takes the first value-like word as the subcommand: of the options
// given before it, only the global ones are its own too.
constexpr std::string_view kSubcommandStep = R"(        elif [[ -z $command ]]; then
            command=$word
            only_values=0
            given=$globals
)";

constexpr std::string_view kScript =
    R"(# bash completion for {name}, generated from its command-line grammar.

{files_function}_{function}() {{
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
    # "--" has ended its options, whether the word being completed is an option's value, and the
    # words of the options given, which the parser takes once. After --help or --version, which
    # end the run, nothing is offered.
    local command="" positionals=0 only_values=0 value_next=0 given=""{globals}{no_values} i word
    for ((i = 1; i < cword; i++)); do
        word=${{words[i]}}
        if ((value_next)); then
            value_next=0
        elif ((!only_values)) && [[ $word == -- ]]; then
            only_values=1
        elif ((!only_values)) && [[ $word == -?* ]]; then
            case $word in
{value_step}            esac
{given_step}{instead_step}{subcommand_step}        else
            ((positionals++))
{rest_step}        fi
    done
{value_end}
    local options="" subcommands="" more_values=0{file_value}
    case $command in
{branches}    esac
    # The parser takes each option once: the words of those the line holds are not offered.
    local offered=""
    for word in $options; do
        [[ "$given " == *" $word "* ]] || offered+=" $word"
    done
    options=$offered

    if ((!only_values)) && [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ -n $subcommands ]]; then
        COMPREPLY=($(compgen -W "$subcommands" -- "$cur"))
{file_offer}    elif ((!only_values && !more_values)); then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    fi
}} &&
    complete -F _{function} {name}
)";

}  // namespace

std::string bash_completion(const CommandDef& root) {
  const std::string function = function_name(root.name);
  const bool files = takes_files(root);
  return fmt::format(
      kScript, fmt::arg("name", root.name), fmt::arg("function", function),
      fmt::arg("files_function",
               files ? fmt::format(kFilesFunction, fmt::arg("function", function)) : ""),
      fmt::arg("value_step", value_step(root)), fmt::arg("value_end", value_end(root)),
      fmt::arg("file_value", files ? " file_value=0" : ""),
      fmt::arg("file_offer", files ? fmt::format("    elif ((file_value && more_values)); then\n"
                                                 "        _{}_files\n",
                                                 function)
                                   : ""),
      fmt::arg("globals", takes_subcommands(root) ? " globals=\"\"" : ""),
      fmt::arg("no_values", instead_options(root).empty() ? "" : " no_values=0"),
      fmt::arg("given_step", given_step(root)), fmt::arg("instead_step", instead_step(root)),
      fmt::arg("subcommand_step", takes_subcommands(root) ? kSubcommandStep : ""),
      fmt::arg("rest_step", rest_step(root)), fmt::arg("branches", branches(root)));
}

}  // namespace cli
