/*
 * Builds four scdoc fragments from a root command and its direct subcommands. Small helpers turn
 * names, values and help texts into escaped markup, and the section builders string these
 * together, so plain text is escaped once, in the helpers, and the builders add markup around it
 * afterwards. Whether the root has subcommands decides much of the result: with them, the synopsis
 * has a line for each and the arguments section stays empty; without them, the root's own
 * positional arguments are described. No state is kept between calls.
 */
#include "cli/manual.h"

#include "text/format.h"
#include "text/join.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace cli {
namespace {

std::string bold(std::string_view text) {
  // The marks are added after escaping, so an asterisk inside the name is printed while the outer
  // pair makes it bold.
  return fmt::format("*{}*", scdoc_escape(text));
}

std::string underlined(std::string_view text) {
  return fmt::format("_{}_", scdoc_escape(text));
}

// A help text as a sentence.
std::string sentence(std::string_view text) {
  std::string out = scdoc_escape(text);
  // Only a full stop counts as an ending, and an empty text stays empty instead of becoming a lone
  // stop.
  if (!out.empty() && out.back() != '.') {
    out += '.';
  }
  return out;
}

// "*-h*, *--host* _HOST[:PORT]_", or "*--help*".
std::string option_synopsis(const OptionDef& option) {
  // Formatted in place: concatenating temporaries here trips a false -Wrestrict of GCC 12 at -O3.
  std::string out;
  if (option.short_name != 0) {
    fmt::format_to(std::back_inserter(out), "{}, ", bold(fmt::format("-{}", option.short_name)));
  }
  fmt::format_to(std::back_inserter(out), "{}", bold(fmt::format("--{}", option.long_name)));
  if (option.kind == OptionKind::kValue) {
    fmt::format_to(std::back_inserter(out), " {}", underlined(option.value_name));
  }
  return out;
}

std::string positional_synopsis(const PositionalDef& positional) {
  std::string out = underlined(positional.value_name);
  if (positional.repeatable) {
    out += "...";
  }
  // The brackets go around the dots as well: an optional, repeatable FILE becomes "[_FILE_...]".
  return positional.required ? out : fmt::format("[{}]", out);
}

// The global options that take a value, as they stand before a subcommand: "[*-h* _HOST_]".
std::string global_options(const CommandDef& root) {
  std::string out;
  for (const OptionDef& option : root.options) {
    // Global flags are left out of the synopsis lines; the options section still describes them.
    if (option.global && option.kind == OptionKind::kValue) {
      const std::string name = option.short_name != 0 ? fmt::format("-{}", option.short_name)
                                                      : fmt::format("--{}", option.long_name);
      // Each piece brings its own leading space, so the result can follow the program name
      // directly and adds nothing when there are no such options.
      fmt::format_to(std::back_inserter(out), " [{} {}]", bold(name),
                     underlined(option.value_name));
    }
  }
  return out;
}

std::string command_synopsis(const CommandDef& command) {
  std::string out = bold(command.name);
  for (const PositionalDef& positional : command.positionals) {
    fmt::format_to(std::back_inserter(out), " {}", positional_synopsis(positional));
  }
  return out;
}

// Where an option of the root is accepted, for commands that have subcommands.
std::string scope(const CommandDef& root, const OptionDef& option) {
  // Settled first because the sentences below speak of subcommands, and all_of over an empty list
  // would be true.
  if (root.subcommands.empty()) {
    return "";
  }
  if (option.global) {
    return " Accepted before or after the subcommand.";
  }
  // Subcommands declare such an option separately, so it is matched by id. If two of three
  // subcommands have the id, the answer is still "only before the subcommand", as one refuses it.
  const bool everywhere =
      std::all_of(root.subcommands.begin(), root.subcommands.end(), [&](const CommandDef& sub) {
        return std::any_of(sub.options.begin(), sub.options.end(),
                           [&](const OptionDef& own) { return own.id == option.id; });
      });
  return everywhere ? " Accepted by every subcommand as well."
                    : " Accepted only before the subcommand.";
}

std::string synopsis(const CommandDef& root) {
  std::vector<std::string> lines;
  const std::string program = bold(root.name);
  // The plain form is given only without declared subcommands; a root that has just the built-in
  // help still gets it, followed by the help line.
  if (root.subcommands.empty()) {
    std::string line = fmt::format("{} [{}]", program, underlined("OPTIONS"));
    for (const PositionalDef& positional : root.positionals) {
      fmt::format_to(std::back_inserter(line), " {}", positional_synopsis(positional));
    }
    lines.push_back(std::move(line));
  }
  for (const OptionDef& option : root.options) {
    if (option.instead_of_positionals) {
      lines.push_back(
          fmt::format("{} [{}] {}", program, underlined("OPTIONS"), option_synopsis(option)));
    }
  }
  for (const CommandDef& sub : root.subcommands) {
    lines.push_back(fmt::format("{}{} {}", program, global_options(root), command_synopsis(sub)));
  }
  if (root.help_subcommand) {
    lines.push_back(fmt::format("{} {} [{}]", program, bold(kHelpSubcommandName),
                                underlined(kHelpSubcommandValueName)));
  }
  for (const OptionDef& option : root.options) {
    if (option.kind == OptionKind::kVersion) {
      lines.push_back(fmt::format("{} {}", program, bold(fmt::format("--{}", option.long_name))));
    }
  }
  // A hard line break between the lines of one paragraph.
  return fmt::format("{}\n", text::join(lines, "++\n"));
}

std::string commands(const CommandDef& root) {
  std::string out;
  for (const CommandDef& sub : root.subcommands) {
    // The term stands at the margin and its text is indented by a tab, which scdoc needs to set it
    // beneath the term. Each described argument begins with an empty line to form a paragraph of
    // its own, and the newline after the loop separates this entry from the next.
    fmt::format_to(std::back_inserter(out), "{}\n\t{}\n", command_synopsis(sub),
                   sentence(sub.about));
    for (const PositionalDef& positional : sub.positionals) {
      if (!positional.help.empty()) {
        fmt::format_to(std::back_inserter(out), "\n\t{}: {}\n", underlined(positional.value_name),
                       sentence(positional.help));
      }
    }
    out += '\n';
  }
  if (root.help_subcommand) {
    fmt::format_to(std::back_inserter(out), "{} [{}]\n\t{}\n\n", bold(kHelpSubcommandName),
                   underlined(kHelpSubcommandValueName), sentence(kHelpSubcommandAbout));
  }
  return out;
}

// The positional arguments' names as a sentence reads them: "_A_, _B_ and _C_".
std::string argument_names(const CommandDef& command) {
  std::vector<std::string> names;
  for (const PositionalDef& positional : command.positionals) {
    names.push_back(underlined(positional.value_name));
  }
  if (names.size() < 2) {
    return names.empty() ? "" : names.front();
  }
  // Copied, not referenced, because pop_back destroys the element. Two names then give "_A_ and
  // _B_", with no comma.
  const std::string last = names.back();
  names.pop_back();
  return fmt::format("{} and {}", text::join(names, ", "), last);
}

std::string arguments(const CommandDef& root) {
  std::string out;
  // With subcommands, the arguments are described under each of them in the commands section.
  if (!root.subcommands.empty()) {
    return out;
  }
  for (const PositionalDef& positional : root.positionals) {
    std::string text = sentence(positional.help);
    if (positional.takes_rest) {
      // Added after sentence() has escaped the help text, so these asterisks remain markup.
      text +=
          " From it on, every word is an argument as it stands, *--* and words that begin "
          "with *-* included: the options go before it.";
    }
    fmt::format_to(std::back_inserter(out), "{}{}\n\t{}\n\n", underlined(positional.value_name),
                   positional.repeatable ? "..." : "", text);
  }
  return out;
}

std::string options(const CommandDef& root) {
  std::string out;
  for (const OptionDef& option : root.options) {
    std::string text = sentence(option.help);
    // Without positional arguments argument_names() returns an empty string, and the sentence
    // would have nothing to name.
    if (option.instead_of_positionals && !root.positionals.empty()) {
      text += fmt::format(" Given, it stands in place of {}.", argument_names(root));
    }
    if (option.default_value) {
      text += fmt::format(" Default: {}.", underlined(*option.default_value));
    }
    // The scope text is either empty or begins with a space, so it follows the other sentences
    // without a separator.
    fmt::format_to(std::back_inserter(out), "{}\n\t{}{}\n\n", option_synopsis(option), text,
                   scope(root, option));
  }
  return out;
}

}  // namespace

std::string range_text(const IntegerRange& range) {
  return fmt::format("{} to {}", range.min, range.max);
}

std::string scdoc_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The backslash is escaped too, or one already in the text would act on the character after
    // it. Apply this once: "a_b" becomes "a\_b", and a second pass would give "a\\\_b", which
    // prints a stray backslash.
    if (c == '*' || c == '_' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

ManualSections manual_sections(const CommandDef& root) {
  // The order must match the fields of ManualSections: all four are strings, so a swap would still
  // compile.
  return {synopsis(root), commands(root), arguments(root), options(root)};
}

}  // namespace cli
