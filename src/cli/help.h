// Help, usage and error texts, rendered from a command's grammar.
#pragma once

#include <string>
#include <string_view>

#include "cli/grammar.h"

namespace cli {

/// "Usage: PROGRAM [SUB...] [OPTIONS] <ARG>..." for the last command of the chain, and beneath it
/// "PROGRAM [OPTIONS] --option <VALUE>" for each option that stands in place of the arguments.
std::string render_usage(const CommandChain& chain, std::string_view program);

/// The whole help of the last command of the chain: about, usage, commands, arguments, options.
std::string render_help(const CommandChain& chain, std::string_view program);

/// The help of the built-in `help` subcommand under the last command of the chain.
std::string render_help_subcommand_help(const CommandChain& chain, std::string_view program);

/// The line that closes every usage error.
inline constexpr std::string_view kUsageErrorHint = "For more information, try '--help'.";

/// How an option is shown in messages: "--long <VALUE>", or "--long" for a flag.
std::string option_display(const OptionDef& option);

/// How a positional argument is shown: "<NAME>", with "..." when it repeats.
std::string positional_display(const PositionalDef& positional);

}  // namespace cli
