// Shell completion scripts, generated from a command's grammar so they never drift from it.
#pragma once

#include <string>

#include "cli/grammar.h"

namespace cli {

/// A bash completion script for `root`: subcommand names where a subcommand goes (and after
/// the built-in `help`), the options each command accepts, and nothing for positional values,
/// which the grammar does not enumerate. Works with and without the bash-completion library.
std::string bash_completion(const CommandDef& root);

}  // namespace cli
