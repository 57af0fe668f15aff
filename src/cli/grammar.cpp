/*
 * Answers what a command accepts, reading the grammar data without changing it. The listing of
 * subcommands appends the built-in help, while the lookup searches only the declared ones, so a
 * caller has to handle that word itself. Returned pointers lead into the caller's definitions and
 * hold only while those stay in place.
 */
#include "cli/grammar.h"

namespace cli {

OptionDef help_option() {
  return {.id = "help", .long_name = "help", .help = "Print help", .kind = OptionKind::kHelp};
}

OptionDef version_option() {
  return {.id = "version",
          .short_name = 'V',
          .long_name = "version",
          .help = "Print version",
          .kind = OptionKind::kVersion};
}

bool takes_subcommands(const CommandDef& command) {
  return !command.subcommands.empty() || command.help_subcommand;
}

std::vector<SubcommandEntry> subcommand_entries(const CommandDef& command) {
  std::vector<SubcommandEntry> entries;
  for (const CommandDef& sub : command.subcommands) {
    entries.push_back({sub.name, sub.about});
  }
  if (command.help_subcommand) {
    entries.push_back({kHelpSubcommandName, kHelpSubcommandAbout});
  }
  return entries;
}

const CommandDef* find_subcommand(const CommandDef& command, std::string_view name) {
  for (const CommandDef& sub : command.subcommands) {
    if (sub.name == name) {
      return &sub;
    }
  }
  return nullptr;
}

bool accepts_option(const CommandChain& chain, std::size_t level, const OptionDef& option) {
  return level + 1 == chain.size() || option.global;
}

std::vector<const OptionDef*> visible_options(const CommandChain& chain) {
  std::vector<const OptionDef*> options;
  // The global options on the way down, the command's own among them; then its other options.
  for (std::size_t level = 0; level < chain.size(); ++level) {
    for (const OptionDef& option : chain[level]->options) {
      if (option.global && accepts_option(chain, level, option)) {
        options.push_back(&option);
      }
    }
  }
  // The chain must hold at least one command, since back() of an empty vector is undefined. The
  // command's own global options were added by the loop above, so skipping them here lists each
  // option once.
  for (const OptionDef& option : chain.back()->options) {
    if (!option.global) {
      options.push_back(&option);
    }
  }
  return options;
}

}  // namespace cli
