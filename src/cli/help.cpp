#include "cli/help.h"

#include "text/format.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace cli {
namespace {

using Row = std::pair<std::string, std::string>;

// The columns that `text` takes on a terminal: one for each UTF-8 character.
std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// `text` broken at spaces into lines of at most `room` columns, each line after the first begun
// with a newline and `indent` spaces. A word wider than `room` keeps a line of its own; a text
// that fits is returned as it is.
std::string wrapped(std::string_view text, std::size_t room, std::size_t indent) {
  std::string out;
  std::size_t line = 0;  // the columns of the line so far
  bool first = true;
  while (true) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    const std::size_t width = columns(word);
    if (first) {
      line = width;
    } else if (line + 1 + width <= room) {
      out += ' ';
      line += 1 + width;
    } else {
      out += '\n';
      out.append(indent, ' ');
      line = width;
    }
    out += word;
    first = false;
    if (space == std::string_view::npos) {
      return out;
    }
    text.remove_prefix(space + 1);
  }
}

// Rows of one section, with their texts aligned two spaces after the widest left column and,
// given a line width (not 0), wrapped to fit it.
void append_section(std::string& out, std::string_view title, const std::vector<Row>& rows,
                    std::size_t line_width) {
  if (rows.empty()) {
    return;
  }
  std::size_t width = 0;
  for (const Row& row : rows) {
    width = std::max(width, row.first.size());
  }
  // Where the texts begin (two spaces, the left column and two more), and the room after it.
  const std::size_t text_column = 2 + width + 2;
  std::size_t room = std::numeric_limits<std::size_t>::max();
  if (line_width != 0) {
    room = line_width > text_column ? line_width - text_column : 1;
  }
  fmt::format_to(std::back_inserter(out), "\n{}:\n", title);
  for (const auto& [left, right] : rows) {
    if (right.empty()) {
      fmt::format_to(std::back_inserter(out), "  {}\n", left);
    } else {
      fmt::format_to(std::back_inserter(out), "  {:<{}}  {}\n", left, width,
                     wrapped(right, room, text_column));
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
  const std::size_t line_width = chain.front()->help_width;
  std::string out = fmt::format("{}\n\n{}\n", command.about, render_usage(chain, program));

  std::vector<Row> commands;
  for (const SubcommandEntry& entry : subcommand_entries(command)) {
    commands.emplace_back(entry.name, entry.about);
  }
  append_section(out, "Commands", commands, line_width);

  std::vector<Row> arguments;
  for (const PositionalDef& positional : command.positionals) {
    arguments.emplace_back(positional_display(positional), positional.help);
  }
  append_section(out, "Arguments", arguments, line_width);

  std::vector<Row> options;
  for (const OptionDef* option : visible_options(chain)) {
    options.push_back(option_row(*option));
  }
  append_section(out, "Options", options, line_width);
  return out;
}

std::string render_help_subcommand_help(const CommandChain& chain, std::string_view program) {
  return fmt::format(
      "{0}\n\nUsage: {1} help [{2}]...\n\nArguments:\n  [{2}]...  Print help for the "
      "subcommand(s)\n",
      kHelpSubcommandAbout, command_path(chain, program), kHelpSubcommandValueName);
}

}  // namespace cli
