// Manual page sections in scdoc markup, generated from a command's grammar so they never drift
// from it.
#pragma once

#include <string>

#include "cli/grammar.h"

namespace cli {

/// The generated parts of a manual page.
struct ManualSections {
  /// One line per way of calling the program: each subcommand, the help and the version.
  std::string synopsis;
  /// Each subcommand with its about text and its positional arguments; empty without any.
  std::string commands;
  /// The positional arguments of a command without subcommands, each with its help text; empty
  /// for one that has subcommands or takes none.
  std::string arguments;
  /// Each option with its value, help text, default and where it is accepted.
  std::string options;
};

/// The synopsis, commands, arguments and options of `root`, in scdoc markup.
ManualSections manual_sections(const CommandDef& root);

/// An inclusive range as a page states it: "1 to 1000".
std::string range_text(const IntegerRange& range);

/// `text` with scdoc's markup characters escaped, so that it reads as written.
std::string scdoc_escape(std::string_view text);

}  // namespace cli
