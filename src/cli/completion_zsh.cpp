#include "text/format.h"
#include "text/join.h"

#include <algorithm>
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

// The value of an option or a positional: its name as the message zsh shows in its place, and
// the action: _files for a file's path, otherwise a space, which offers nothing, as the grammar
// does not enumerate values.
std::string value_rule(std::string_view value_name, bool file_path) {
  return fmt::format(":{}:{}", quoted(value_name, ":"), file_path ? "_files" : " ");
}

// What an option excludes once it is on the line, as _arguments reads it: its other form (both
// are named), for one that stands in place of the positional values all of them too (": *"), and
// for --help and --version, which end the run, everything ("- : *": options and values).
std::string exclusion(const OptionDef& option) {
  if (option.kind == OptionKind::kHelp || option.kind == OptionKind::kVersion) {
    return "(- : *)";
  }
  std::vector<std::string> excluded;
  if (option.short_name != 0) {
    excluded = {fmt::format("-{}", option.short_name), fmt::format("--{}", option.long_name)};
  }
  if (option.instead_of_positionals) {
    excluded.insert(excluded.end(), {":", "*"});
  }
  return excluded.empty() ? "" : fmt::format("({})", text::join(excluded, " "));
}

// One option as _arguments reads it: '(-h --host)'{-h+,--host=}'[help]:HOST: ' names both forms,
// each excluding the other; a value follows in the same word or as the next one.
std::string option_rule(const OptionDef& option) {
  const bool value = option.kind == OptionKind::kValue;
  const std::string help =
      fmt::format("[{}]{}", quoted(option.help, "[]"),
                  value ? value_rule(option.value_name, option.file_path) : "");
  const std::string long_form = fmt::format("--{}{}", option.long_name, value ? "=" : "");
  if (option.short_name == 0) {
    return fmt::format("'{}{}{}'", exclusion(option), long_form, help);
  }
  return fmt::format("'{}'{{-{}{},{}}}'{}'", exclusion(option), option.short_name, value ? "+" : "",
                     long_form, help);
}

// One positional value; from one that takes the rest of the line on, no option is offered ("-"
// excludes them all).
std::string positional_rule(const PositionalDef& positional) {
  const std::string_view count = positional.repeatable ? "*" : positional.required ? "" : ":";
  return fmt::format("'{}{}{}'", positional.takes_rest ? "(-)" : "", count,
                     value_rule(positional.value_name, positional.file_path));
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

// True for a global option of `root`, which a subcommand's words take from the array `globals`.
bool root_global(const CommandDef& root, const OptionDef* option) {
  return option->global && std::any_of(root.options.begin(), root.options.end(),
                                       [option](const OptionDef& own) { return &own == option; });
}

// The rules of the global options of `root` that the words before the subcommand do not hold, in
// the array `globals`: given there, an option is given once for the subcommand too, which
// _arguments cannot see, as the subcommand's words begin with its name.
std::string globals_step(const CommandDef& root) {
  std::string out;
  for (const OptionDef& option : root.options) {
    if (option.global) {
      std::vector<std::string> given;
      for (const std::string& word : option_words(option)) {
        given.push_back(fmt::format("${{+opt_args[{}]}}", word));
      }
      fmt::format_to(std::back_inserter(out), "            (( {} )) || globals+=({})\n",
                     text::join(given, " || "), option_rule(option));
    }
  }
  return out.empty() ? out : "            local -a globals\n" + out;
}

// The branch's options and positional values, as the arguments of its subcommand; those of its
// options that are global options of `root` as `globals` holds them (see `globals_step`).
std::string branch_arguments(const CommandDef& root, const CompletionBranch& branch,
                             std::string_view indent) {
  std::vector<std::string> rules;
  bool globals = false;
  for (const OptionDef* option : branch.options) {
    if (!branch.name.empty() && root_global(root, option)) {
      if (!globals) {
        rules.emplace_back("\"$globals[@]\"");
      }
      globals = true;
    } else {
      rules.push_back(option_rule(*option));
    }
  }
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
// subcommand takes; the words from the subcommand on are then its own. -A '-*' stops the top
// level's options at the subcommand's name: without it, the top level would take a global option
// after it as its own, and the subcommand would see its words from there on.
std::string subcommand_body(const CommandDef& root) {
  const std::vector<CompletionBranch> branches = completion_branches(root);
  std::vector<std::string> rules = option_rules(branches.front());
  rules.push_back("': :->subcommand'");
  rules.push_back("'*:: :->arguments'");
  std::string out =
      "    local curcontext=$curcontext state state_descr line\n    local -A opt_args\n" +
      arguments_call("-S -C -A '-*'", rules, "    ");
  fmt::format_to(std::back_inserter(out),
                 "    case $state in\n"
                 "        subcommand)\n"
                 "{}"
                 "            ;;\n"
                 "        arguments)\n"
                 "            curcontext=${{curcontext%:*:*}}:{}-$words[1]:\n"
                 "{}"
                 "            case $words[1] in\n",
                 describe_subcommands(root.name, branches.front(), "", "            "), root.name,
                 globals_step(root));
  for (auto branch = branches.begin() + 1; branch != branches.end(); ++branch) {
    constexpr std::string_view kIndent = "                    ";
    fmt::format_to(
        std::back_inserter(out), "                {})\n{}                    ;;\n", branch->name,
        branch->help ? describe_subcommands(root.name, *branch, "((CURRENT == 2)) && ", kIndent)
                     : branch_arguments(root, *branch, kIndent));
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
                               : branch_arguments(root, completion_branches(root).front(), "    ");
  return fmt::format(kScript, fmt::arg("name", root.name),
                     fmt::arg("function", function_name(root.name)), fmt::arg("body", body));
}

}  // namespace cli
