// Shell completion scripts for bash, zsh and fish, generated from a command's grammar so they
// never drift from it. They offer what the grammar's rules allow at the cursor (see
// completion_model.h), for a command and one level of subcommands: no option that the line
// already holds, in either form, as the parser takes each once, and nothing after --help or
// --version, which end the run.
#pragma once

#include <string>

#include "cli/grammar.h"

namespace cli {

/// A bash completion script for `root`: subcommand names where a subcommand goes (and after
/// the built-in `help`), the options each command accepts, file names where a value is a file's
/// path, and nothing for other values, which the grammar does not enumerate. Works with and
/// without the bash-completion library.
std::string bash_completion(const CommandDef& root);

/// A zsh completion function for `root`, for its function path (`#compdef`): the same words as
/// bash's through _arguments (file names through _files), the subcommands with their about texts
/// and the options with their help texts.
std::string zsh_completion(const CommandDef& root);

/// fish completions for `root`: the same words as bash's (file names through fish's own), with
/// the same descriptions as zsh's, the options where the word begins with "-" (as fish offers
/// them) and also, as plain words, where nothing else may follow.
std::string fish_completion(const CommandDef& root);

}  // namespace cli
