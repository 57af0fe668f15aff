// lumenctl's command line as data: the grammar from which the parser renders every help, usage
// and error text, shared with the tools that exercise and document it.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "build_config.h"
#include "cli/command_line.h"

namespace lumenctl_grammar_detail {

/// A panel subcommand: its own long-only --help, and the global --host from the top level.
inline cli::CommandDef subcommand(std::string_view name, std::string_view about,
                                  std::vector<cli::PositionalDef> positionals = {}) {
  return {.name = name,
          .about = about,
          .options = {cli::help_option()},
          .positionals = std::move(positionals)};
}

}  // namespace lumenctl_grammar_detail

/// The whole grammar: --host (global, with the build's default), --help, --version and the
/// six panel subcommands, with the built-in help subcommand.
inline cli::CommandDef lumenctl_grammar() {
  using lumenctl_grammar_detail::subcommand;
  return {
      .name = "lumenctl",
      .about = kLumenctlAbout,
      .version = kVersion,
      .options =
          {
              {.id = "host",
               .short_name = 'h',
               .long_name = "host",
               .value_name = "HOST[:PORT]",
               .help = "Panel address; the port defaults to 100 when omitted",
               .default_value = kDefaultHost,
               .global = true},
              cli::help_option(),
              cli::version_option(),
          },
      .subcommands =
          {
              subcommand("write-line", "Write one variable text",
                         {{.id = "index",
                           .value_name = "INDEX",
                           .help = "Variable number, 1 - 255",
                           .range = cli::IntegerRange{1, 255}},
                          {.id = "text", .value_name = "TEXT", .help = "Text to display"}}),
              subcommand("write-lines",
                         "Write several variable texts over one connection, starting at variable 1",
                         {{.id = "texts", .value_name = "TEXT", .repeatable = true}}),
              subcommand("clear-lines", "Blank the first three text variables"),
              subcommand("set-brightness", "Set the panel brightness",
                         {{.id = "percent",
                           .value_name = "PERCENT",
                           .help = "Brightness in percent, 0 - 100",
                           .range = cli::IntegerRange{0, 100}}}),
              subcommand("display-off", "Blank the panel display"),
              subcommand("display-on", "Re-enable the panel display"),
          },
      .subcommand_required = true,
      .help_subcommand = true,
      .help_without_arguments = true,
  };
}
