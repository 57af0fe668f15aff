#include <fmt/format.h>

#include <iterator>
#include <vector>

#include "cli/completion.h"
#include "cli/completion_model.h"

namespace cli {
namespace {

// `text` inside a single-quoted shell word, with backslashes before `special`, which _arguments
// and _describe would otherwise read as their own syntax.
std::string quoted(std::string_view text, std::string_view special = "") {
  std::string out;
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
      continue;
    }
    if (c == '\\' || special.find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

// The value of an option or a positional: its name as the message zsh shows in its place, and a
// space for the action, which offers nothing: the grammar does not enumerate values.
std::string value_rule(std::string_view value_name) {
  return fmt::format(":{}: ", quoted(value_name, ":"));
}

// One option as _arguments reads it: '(-h --host)'{-h+,--host=}'[help]:HOST: ' names both forms
// and makes each exclude the other; a value follows in the same word or as the next one. One
// that stands in place of the positional values excludes them too (": *", all of them).
std::string option_rule(const OptionDef& option) {
  const bool value = option.kind == OptionKind::kValue;
  const std::string help =
      fmt::format("[{}]{}", quoted(option.help, "[]"), value ? value_rule(option.value_name) : "");
  const std::string long_form = fmt::format("--{}{}", option.long_name, value ? "=" : "");
  const std::string_view values = option.instead_of_positionals ? ": *" : "";
  if (option.short_name == 0) {
    return fmt::format("'{}{}{}'", values.empty() ? "" : fmt::format("({})", values), long_form,
                       help);
  }
  return fmt::format("'(-{} --{}{}{})'{{-{}{},{}}}'{}'", option.short_name, option.long_name,
                     values.empty() ? "" : " ", values, option.short_name, value ? "+" : "",
                     long_form, help);
}

// One positional value; from one that takes the rest of the line on, no option is offered ("-"
// excludes them all).
std::string positional_rule(const PositionalDef& positional) {
  const std::string_view count = positional.repeatable ? "*" : positional.required ? "" : ":";
  return fmt::format("'{}{}{}'", positional.takes_rest ? "(-)" : "", count,
                     value_rule(positional.value_name));
}

// A call of _arguments with `rules`, one to a line, that marks the completion as done when it
// offers anything.
std::string arguments_call(std::string_view flags, const std::vector<std::string>& rules,
                           std::string_view indent) {
  std::string out = fmt::format("{}_arguments {}", indent, flags);
  for (const std::string& rule : rules) {
    fmt::format_to(std::back_inserter(out), " \\\n{}    {}", indent, rule);
  }
  return out + " && ret=0\n";
}

std::vector<std::string> option_rules(const CompletionBranch& branch) {
  std::vector<std::string> rules;
  for (const OptionDef* option : branch.options) {
    rules.push_back(option_rule(*option));
  }
  return rules;
}

// The branch's options and positional values, as the arguments of its subcommand.
std::string branch_arguments(const CompletionBranch& branch, std::string_view indent) {
  std::vector<std::string> rules = option_rules(branch);
  for (const PositionalDef& positional : branch.positionals) {
    rules.push_back(positional_rule(positional));
  }
  return arguments_call("-S", rules, indent);
}

// The subcommand names with their descriptions, offered in a menu.
std::string describe_subcommands(std::string_view program, const CompletionBranch& branch,
                                 std::string_view condition, std::string_view indent) {
  std::string out = fmt::format("{}local -a subcommands=(\n", indent);
  for (const SubcommandEntry& entry : branch.subcommands) {
    fmt::format_to(std::back_inserter(out), "{}    '{}:{}'\n", indent, quoted(entry.name, ":"),
                   quoted(entry.about));
  }
  fmt::format_to(std::back_inserter(out),
                 "{})\n{}{}_describe -t commands '{} subcommand' subcommands && ret=0\n", indent,
                 indent, condition, quoted(program));
  return out;
}

// The top level's options, then a subcommand name and, in the state "arguments", what that
// subcommand takes; the words from the subcommand on are then its own.
std::string subcommand_body(const CommandDef& root) {
  const std::vector<CompletionBranch> branches = completion_branches(root);
  std::vector<std::string> rules = option_rules(branches.front());
  rules.push_back("': :->subcommand'");
  rules.push_back("'*:: :->arguments'");
  std::string out =
      "    local curcontext=$curcontext state state_descr line\n    local -A opt_args\n" +
      arguments_call("-S -C", rules, "    ");
  fmt::format_to(std::back_inserter(out),
                 "    case $state in\n"
                 "        subcommand)\n"
                 "{}"
                 "            ;;\n"
                 "        arguments)\n"
                 "            curcontext=${{curcontext%:*:*}}:{}-$words[1]:\n"
                 "            case $words[1] in\n",
                 describe_subcommands(root.name, branches.front(), "", "            "), root.name);
  for (auto branch = branches.begin() + 1; branch != branches.end(); ++branch) {
    constexpr std::string_view kIndent = "                    ";
    fmt::format_to(
        std::back_inserter(out), "                {})\n{}                    ;;\n", branch->name,
        branch->help ? describe_subcommands(root.name, *branch, "((CURRENT == 2)) && ", kIndent)
                     : branch_arguments(*branch, kIndent));
  }
  out += "            esac\n            ;;\n    esac\n";
  return out;
}

constexpr std::string_view kScript = R"(#compdef {name}
# zsh completion for {name}, generated from its command-line grammar.

_{function}() {{
    local ret=1
{body}    return ret
}}

# Autoloaded from the function path, this file is the function's body; sourced, it registers it.
if [[ $funcstack[1] == _{function} ]]; then
    _{function} "$@"
else
    compdef _{function} {name}
fi
)";

}  // namespace

std::string zsh_completion(const CommandDef& root) {
  const std::string body = takes_subcommands(root)
                               ? subcommand_body(root)
                               : branch_arguments(completion_branches(root).front(), "    ");
  return fmt::format(kScript, fmt::arg("name", root.name),
                     fmt::arg("function", function_name(root.name)), fmt::arg("body", body));
}

}  // namespace cli
