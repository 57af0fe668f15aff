#include "cli/help.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace cli {
namespace {

using Row = std::pair<std::string, std::string>;

// Rows of one section, with their texts aligned two spaces after the widest left column.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows) {
  if (rows.empty()) {
    return;
  }
  std::size_t width = 0;
  for (const Row& row : rows) {
    width = std::max(width, row.first.size());
  }
  fmt::format_to(std::back_inserter(out), "\n{}:\n", title);
  for (const auto& [left, right] : rows) {
    if (right.empty()) {
      fmt::format_to(std::back_inserter(out), "  {}\n", left);
    } else {
      fmt::format_to(std::back_inserter(out), "  {:<{}}  {}\n", left, width, right);
    }
  }
}

Row option_row(const OptionDef& option) {
  std::string left = option.short_name != 0 ? fmt::format("-{}, ", option.short_name) : "    ";
  left += option_display(option);
  std::string right(option.help);
  if (option.default_value) {
    right += fmt::format(" [default: {}]", *option.default_value);
  }
  return {std::move(left), std::move(right)};
}

std::string command_path(const CommandChain& chain, std::string_view program) {
  std::string path(program);
  for (std::size_t level = 1; level < chain.size(); ++level) {
    path += ' ';
    path += chain[level]->name;
  }
  return path;
}

}  // namespace

std::string option_display(const OptionDef& option) {
  if (option.kind == OptionKind::kValue) {
    return fmt::format("--{} <{}>", option.long_name, option.value_name);
  }
  return fmt::format("--{}", option.long_name);
}

std::string positional_display(const PositionalDef& positional) {
  return fmt::format("<{}>{}", positional.value_name, positional.repeatable ? "..." : "");
}

std::string render_usage(const CommandChain& chain, std::string_view program) {
  const CommandDef& command = *chain.back();
  std::string usage = fmt::format("Usage: {} [OPTIONS]", command_path(chain, program));
  for (const PositionalDef& positional : command.positionals) {
    usage += ' ';
    usage += positional.required ? positional_display(positional)
                                 : fmt::format("[{}]", positional_display(positional));
  }
  if (!command.subcommands.empty()) {
    usage += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  }
  // An option that stands in place of the positional arguments is a form of its own, on a line
  // of its own beneath.
  for (const OptionDef& option : command.options) {
    if (option.instead_of_positionals) {
      fmt::format_to(std::back_inserter(usage), "\n       {} [OPTIONS] {}",
                     command_path(chain, program), option_display(option));
    }
  }
  return usage;
}

std::string render_help(const CommandChain& chain, std::string_view program) {
  const CommandDef& command = *chain.back();
  std::string out = fmt::format("{}\n\n{}\n", command.about, render_usage(chain, program));

  std::vector<Row> commands;
  for (const SubcommandEntry& entry : subcommand_entries(command)) {
    commands.emplace_back(entry.name, entry.about);
  }
  append_section(out, "Commands", commands);

  std::vector<Row> arguments;
  for (const PositionalDef& positional : command.positionals) {
    arguments.emplace_back(positional_display(positional), positional.help);
  }
  append_section(out, "Arguments", arguments);

  std::vector<Row> options;
  for (const OptionDef* option : visible_options(chain)) {
    options.push_back(option_row(*option));
  }
  append_section(out, "Options", options);
  return out;
}

std::string render_help_subcommand_help(const CommandChain& chain, std::string_view program) {
  return fmt::format(
      "{0}\n\nUsage: {1} help [{2}]...\n\nArguments:\n  [{2}]...  Print help for the "
      "subcommand(s)\n",
      kHelpSubcommandAbout, command_path(chain, program), kHelpSubcommandValueName);
}

std::string render_error(const CommandChain& chain, std::string_view program,
                         std::string_view message, bool with_usage) {
  std::string out = fmt::format("error: {}\n\n", message);
  if (with_usage) {
    fmt::format_to(std::back_inserter(out), "{}\n\n", render_usage(chain, program));
  }
  out += "For more information, try '--help'.\n";
  return out;
}

}  // namespace cli
